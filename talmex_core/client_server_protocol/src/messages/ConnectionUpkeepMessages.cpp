#include "messages/ConnectionUpkeepMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

InitConnectionResponse::Status InitConnectionResponse::castToStatus(signed char value)
{
    switch (value) {
    case Success:
    case UserSessionNotFoundError:
    case UnknownError:
        return Status(value);
    }
    qCritical() << "Unexpected statusValue:" << int(value);
    return UnknownError;
}

using InitConnectionStatusWire =
    wire::CastEnum8<InitConnectionResponse::Status, &InitConnectionResponse::castToStatus>;

TALMEX_DEFINE_MESSAGE(PingRequest, TALMEX_PingRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PingResponse, TALMEX_PingResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(InitConnectionRequest, TALMEX_InitConnectionRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(InitConnectionResponse, TALMEX_InitConnectionResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(SimulateServerCrashResponse, TALMEX_SimulateServerCrashResponse_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kConnectionUpkeepFamily[] = {
    messageClassInfo<PingRequest>(),
    messageClassInfo<PingResponse>(),
    messageClassInfo<InitConnectionRequest>(),
    messageClassInfo<InitConnectionResponse>(),
    messageClassInfo<SimulateServerCrashResponse>(),
};
} // namespace

std::span<const MessageClassInfo> connectionUpkeepMessageFamily()
{
    return kConnectionUpkeepFamily;
}

} // namespace client_server_protocol
