#include "messages/ServerErrorAndLookupMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

TALMEX_DEFINE_MESSAGE(ServerErrorEvent, TALMEX_ServerErrorEvent_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kServerErrorAndLookupFamily[] = {
    messageClassInfo<ServerErrorEvent>(),
};
} // namespace

std::span<const MessageClassInfo> serverErrorAndLookupMessageFamily()
{
    return kServerErrorAndLookupFamily;
}

} // namespace client_server_protocol
