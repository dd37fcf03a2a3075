#include "messages/SessionSettingsAndPresenceMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

TALMEX_DEFINE_MESSAGE(DataSyncRequiredEvent, TALMEX_NO_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kSessionSettingsAndPresenceFamily[] = {
    messageClassInfo<DataSyncRequiredEvent>(),
};
} // namespace

std::span<const MessageClassInfo> sessionSettingsAndPresenceMessageFamily()
{
    return kSessionSettingsAndPresenceFamily;
}

} // namespace client_server_protocol
