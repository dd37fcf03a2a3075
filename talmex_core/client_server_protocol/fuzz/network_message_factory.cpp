// Feeds arbitrary bytes to the message factory. Besides not crashing, every
// message it builds must print itself, clone to the same bytes and read back
// from its own bytes, compressed or not, into a message of the same bytes.
#include "NetworkMessage.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void quietHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(quietHandler), true);
    (void)quiet;
    using client_server_protocol::NetworkMessage;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(bytes));
    if (!message)
        return 0;
    check(!message->isNull());
    (void)message->toString();
    const QByteArray plain = message->toByteArray(false);
    const std::unique_ptr<NetworkMessage> copy(message->clone());
    check(copy && copy->toByteArray(false) == plain);
    for (const bool compressed : {false, true}) {
        const std::unique_ptr<NetworkMessage> again(NetworkMessage::createFromByteArray(message->toByteArray(compressed)));
        check(again && again->type() == message->type() && again->toByteArray(false) == plain);
    }
    return 0;
}
