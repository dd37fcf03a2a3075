#include "messages/UserAdministrationMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

TALMEX_DEFINE_MESSAGE(SetUserStatusRequest, TALMEX_SetUserStatusRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetUserStatusResponse, TALMEX_SetUserStatusResponse_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kUserAdministrationFamily[] = {
    messageClassInfo<SetUserStatusRequest>(),
    messageClassInfo<SetUserStatusResponse>(),
};
} // namespace

std::span<const MessageClassInfo> userAdministrationMessageFamily()
{
    return kUserAdministrationFamily;
}

} // namespace client_server_protocol
