/*
 * Defines the codecs of the broadcast, command, audio, invitation and self-registration messages.
 * It also supplies two helpers their tables need: the length-only text of OpaqueBytes, and the
 * wire form that leaves a typing state's unset edited message id off the list. All eighteen
 * classes form one family, returned as a span by broadcastCommandAndInvitationMessageFamily.
 */
#include "messages/BroadcastCommandAndInvitationMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

// Prints only the size, e.g. "QByteArray[size=3]" for three bytes, so remote input data never
// appears in debug text.
QString OpaqueBytes::toString() const
{
    return QStringLiteral("QByteArray[size=%1]").arg(size());
}

UserSelfRegistrationOptionsChangedEvent UserSelfRegistrationOptionsChangedEvent::sample()
{
    // Any options that are not null would serve here; the two flag values mean whatever the
    // options class defines.
    return UserSelfRegistrationOptionsChangedEvent(UserSelfRegistrationOptions(true, false));
}

namespace {
// The edited message id of a typing state: left out of the list when -1.
struct EditedMessageIdWire {
    // One list slot at most: the member writes either one value or nothing.
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const qint64& value)
    {
        // A value of -1 writes nothing, so a state with no edited message goes out as three values
        // and is read back as -1 through the AtLeast(4) fallback. Any other id, even 0, is
        // appended as a fourth value.
        if (value != -1)
            args.append(value);
    }
    static bool read(const ArgList& args, qint64 index, qint64* value, ReadFailure* failure)
    {
        // No -1 handling is needed here: when the fourth value is absent, the member's fallback
        // supplies -1.
        return wire::Int64::read(args, index, value, failure);
    }
};
} // namespace

// The invitation messages reuse two tables. SendInviteRequest and the Accepted and Declined events
// name the recipient, while the Received event and the Accept and Decline requests name the
// sender. The three invitation responses have no members.
TALMEX_DEFINE_MESSAGE(AttachmentChecksumCalculationProgressBroadcast,
                      TALMEX_AttachmentChecksumCalculationProgressBroadcast_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CameraSnapshotBroadcast, TALMEX_CameraSnapshotBroadcast_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TypingStateBroadcast, TALMEX_TypingStateBroadcast_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(NotifyScreenSharingFinishedCommand, TALMEX_NotifyScreenSharingFinishedCommand_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(RemoteUserInputEvent, TALMEX_RemoteUserInputEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TransmitAudioFrameCommand, TALMEX_TransmitAudioFrameCommand_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AudioFrameEvent, TALMEX_AudioFrameEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SvcVideoFrameEventConfirmationCommand, TALMEX_SvcVideoFrameEventConfirmationCommand_MEMBERS,
                      NoFlags)
TALMEX_DEFINE_MESSAGE(SendInviteRequest, TALMEX_InviteRecipientMembers, NoFlags)
TALMEX_DEFINE_MESSAGE(SendInviteResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(InviteReceivedEvent, TALMEX_InviteSenderMembers, NoFlags)
TALMEX_DEFINE_MESSAGE(AcceptInviteRequest, TALMEX_InviteSenderMembers, NoFlags)
TALMEX_DEFINE_MESSAGE(AcceptInviteResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(InviteAcceptedEvent, TALMEX_InviteRecipientMembers, NoFlags)
TALMEX_DEFINE_MESSAGE(DeclineInviteRequest, TALMEX_InviteSenderMembers, NoFlags)
TALMEX_DEFINE_MESSAGE(DeclineInviteResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(InviteDeclinedEvent, TALMEX_InviteRecipientMembers, NoFlags)
TALMEX_DEFINE_MESSAGE(UserSelfRegistrationOptionsChangedEvent,
                      TALMEX_UserSelfRegistrationOptionsChangedEvent_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kBroadcastCommandAndInvitationFamily[] = {
    messageClassInfo<AttachmentChecksumCalculationProgressBroadcast>(),
    messageClassInfo<CameraSnapshotBroadcast>(),
    messageClassInfo<TypingStateBroadcast>(),
    messageClassInfo<NotifyScreenSharingFinishedCommand>(),
    messageClassInfo<RemoteUserInputEvent>(),
    messageClassInfo<TransmitAudioFrameCommand>(),
    messageClassInfo<AudioFrameEvent>(),
    messageClassInfo<SvcVideoFrameEventConfirmationCommand>(),
    messageClassInfo<SendInviteRequest>(),
    messageClassInfo<SendInviteResponse>(),
    messageClassInfo<InviteReceivedEvent>(),
    messageClassInfo<AcceptInviteRequest>(),
    messageClassInfo<AcceptInviteResponse>(),
    messageClassInfo<InviteAcceptedEvent>(),
    messageClassInfo<DeclineInviteRequest>(),
    messageClassInfo<DeclineInviteResponse>(),
    messageClassInfo<InviteDeclinedEvent>(),
    messageClassInfo<UserSelfRegistrationOptionsChangedEvent>(),
};
} // namespace

// Returns a view of the static array above, which stays valid for the whole program.
std::span<const MessageClassInfo> broadcastCommandAndInvitationMessageFamily()
{
    return kBroadcastCommandAndInvitationFamily;
}

} // namespace client_server_protocol
