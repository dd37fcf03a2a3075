// Feeds arbitrary frame data to the control protocol's message reader, as the
// control channel does with every frame it receives. Whatever it accepts must
// write and read back to the same bytes.
#include "talmex_server_control_protocol/NetworkMessage.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void quietControlFuzzHandler(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(quietControlFuzzHandler), true);
    Q_UNUSED(quiet);
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto message = talmex_server_control_protocol::NetworkMessage::createFromByteArray(input);
    if (!message)
        return 0;
    const QByteArray written = message->toByteArray();
    const auto again = talmex_server_control_protocol::NetworkMessage::createFromByteArray(written);
    if (!again || again->toByteArray() != written || again->toString() != message->toString()) {
        std::fprintf(stderr, "control message round trip broken\n");
        std::abort();
    }
    return 0;
}
