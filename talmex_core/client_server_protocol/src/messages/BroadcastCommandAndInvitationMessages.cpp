#include "messages/BroadcastCommandAndInvitationMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

TALMEX_DEFINE_MESSAGE(TransmitAudioFrameCommand, TALMEX_TransmitAudioFrameCommand_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kBroadcastCommandAndInvitationFamily[] = {
    messageClassInfo<TransmitAudioFrameCommand>(),
};
} // namespace

std::span<const MessageClassInfo> broadcastCommandAndInvitationMessageFamily()
{
    return kBroadcastCommandAndInvitationFamily;
}

} // namespace client_server_protocol
