// Feeds arbitrary bytes to the reader of the unsent-mail backup file. Whatever
// it accepts must write and read back to the same messages.
#include "email_kit_impl/SmtpBackup.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Drops Qt log output so the reader's warnings on bad bytes do not flood the fuzzer.
void quietBackupFuzzHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static initializer installs the handler once per process.
    static const bool quiet = (qInstallMessageHandler(quietBackupFuzzHandler), true);
    Q_UNUSED(quiet);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<MailQueueEntry> queue;
    // Rejected input is acceptable; only input the reader accepts is checked.
    if (!email_kit_impl::SmtpBackup::fromByteArray(input, &queue))
        return 0;
    const QByteArray written = email_kit_impl::SmtpBackup::toByteArray(queue);
    QList<MailQueueEntry> again;
    // Writing must be a fixed point: reading the written bytes and writing them again gives the
    // same bytes.
    if (!email_kit_impl::SmtpBackup::fromByteArray(written, &again) || again.size() != queue.size()
        || email_kit_impl::SmtpBackup::toByteArray(again) != written) {
        std::fprintf(stderr, "backup round trip broken\n");
        std::abort();
    }
    for (qsizetype i = 0; i < queue.size(); ++i) {
        // Only the messages are compared, because MailQueueEntry has no operator==.
        if (!(again.at(i).mailMessage() == queue.at(i).mailMessage())) {
            std::fprintf(stderr, "backup message changed\n");
            std::abort();
        }
    }
    return 0;
}
