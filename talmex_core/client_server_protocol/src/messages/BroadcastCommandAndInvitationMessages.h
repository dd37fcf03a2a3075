#pragma once

// Broadcasts, commands, audio frames and invitations.

#include "message_table/MessageTable.h"

#include "options/UserSelfRegistrationOptions.h"

#include <QByteArray>

namespace client_server_protocol {

// Opaque bytes whose debug text shows only their length, as
// "QByteArray[size=N]".
class OpaqueBytes : public QByteArray {
public:
    OpaqueBytes() = default;
    OpaqueBytes(const QByteArray& bytes) : QByteArray(bytes) {}
    QString toString() const;
};

// Progress of the checksum a client computes for an attachment; relayed to
// the attachment's room.
#define TALMEX_AttachmentChecksumCalculationProgressBroadcast_MEMBERS(M) \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")  \
    M(qint64, numberOfBytesDone, wire::Int64, 0, Required, 0, "m_numberOfBytesDone")
TALMEX_EVENT_CLASS(AttachmentChecksumCalculationProgressBroadcast,
                   TALMEX_AttachmentChecksumCalculationProgressBroadcast_MEMBERS)

// A user's camera picture, relayed to everyone sharing a room; never compressed.
#define TALMEX_CameraSnapshotBroadcast_MEMBERS(M)                 \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId") \
    M(QByteArray, cameraSnapshotImageData, wire::ByteArray, {}, Required, {}, "m_cameraSnapshotImageData.size()")
TALMEX_EVENT_CLASS(CameraSnapshotBroadcast, TALMEX_CameraSnapshotBroadcast_MEMBERS)

// Typing state in a room. The edited message id travels only when it is not
// -1 (no message being edited), and a three-value list reads it as -1.
#define TALMEX_TypingStateBroadcast_MEMBERS(M)                                   \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                 \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                 \
    M(bool, isTyping, wire::Bool, false, Required, false, "m_isTyping")        \
    M(qint64, editingTextMessageId, EditedMessageIdWire, 0, AtLeast(4), -1, "m_editingTextMessageId")
TALMEX_EVENT_CLASS(TypingStateBroadcast, TALMEX_TypingStateBroadcast_MEMBERS)

// Screen sharing in a room has ended on the sending client.
#define TALMEX_NotifyScreenSharingFinishedCommand_MEMBERS(M) \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")
TALMEX_EVENT_CLASS(NotifyScreenSharingFinishedCommand, TALMEX_NotifyScreenSharingFinishedCommand_MEMBERS)

// Input from a controlling client, relayed to the controlled user's sessions.
#define TALMEX_RemoteUserInputEvent_MEMBERS(M)                                    \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                    \
    M(qint64, masterUserId, wire::Int64, 0, Required, 0, "m_masterUserId")        \
    M(qint64, slaveUserId, wire::Int64, 0, Required, 0, "m_slaveUserId")          \
    M(OpaqueBytes, eventData, wire::ByteArray, {}, Required, {}, "m_eventData")
TALMEX_EVENT_CLASS(RemoteUserInputEvent, TALMEX_RemoteUserInputEvent_MEMBERS)

// An audio frame a client sends inside a UDP datagram; never compressed.
#define TALMEX_TransmitAudioFrameCommand_MEMBERS(M) \
    M(QByteArray, serializedAudioFrame, wire::ByteArray, {}, Required, {}, "m_serializedAudioFrame.size()")
TALMEX_EVENT_CLASS(TransmitAudioFrameCommand, TALMEX_TransmitAudioFrameCommand_MEMBERS)

// The relayed audio frame with its sender and channel; never compressed.
#define TALMEX_AudioFrameEvent_MEMBERS(M)                                          \
    M(qint64, senderUserId, wire::Int64, 0, Required, 0, "m_senderUserId")         \
    M(qint32, audioChannelId, wire::Int32, 0, Required, 0, "m_audioChannelId")     \
    M(QByteArray, serializedAudioFrame, wire::ByteArray, {}, Required, {}, "m_serializedAudioFrame.size()")
TALMEX_EVENT_CLASS(AudioFrameEvent, TALMEX_AudioFrameEvent_MEMBERS)

// A client confirms a scalable video frame event it received.
#define TALMEX_SvcVideoFrameEventConfirmationCommand_MEMBERS(M)                                  \
    M(qint64, svcVideoFrameEventId, wire::Int64, 0, Required, 0, "m_svcVideoFrameEventId")       \
    M(qint64, clientUtcTimestampInMillis, wire::Int64, 0, Required, 0, "m_clientUtcTimestampInMillis")
TALMEX_EVENT_CLASS(SvcVideoFrameEventConfirmationCommand, TALMEX_SvcVideoFrameEventConfirmationCommand_MEMBERS)

// Invitations: a request carries the room and the other user, its event the
// same pair as the other side sees it. The server has no handler for them.
#define TALMEX_InviteRecipientMembers(M)                       \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId") \
    M(qint64, recipientUserId, wire::Int64, 0, Required, 0, "m_recipientUserId")
#define TALMEX_InviteSenderMembers(M)                          \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId") \
    M(qint64, senderUserId, wire::Int64, 0, Required, 0, "m_senderUserId")

TALMEX_REQUEST_CLASS(SendInviteRequest, TALMEX_InviteRecipientMembers)
TALMEX_RESPONSE_CLASS(SendInviteResponse, TALMEX_NO_MEMBERS)
TALMEX_EVENT_CLASS(InviteReceivedEvent, TALMEX_InviteSenderMembers)
TALMEX_REQUEST_CLASS(AcceptInviteRequest, TALMEX_InviteSenderMembers)
TALMEX_RESPONSE_CLASS(AcceptInviteResponse, TALMEX_NO_MEMBERS)
TALMEX_EVENT_CLASS(InviteAcceptedEvent, TALMEX_InviteRecipientMembers)
TALMEX_REQUEST_CLASS(DeclineInviteRequest, TALMEX_InviteSenderMembers)
TALMEX_RESPONSE_CLASS(DeclineInviteResponse, TALMEX_NO_MEMBERS)
TALMEX_EVENT_CLASS(InviteDeclinedEvent, TALMEX_InviteRecipientMembers)

// The self-registration options have changed; options bytes the record
// refuses give null options inside a message that is not null.
#define TALMEX_UserSelfRegistrationOptionsChangedEvent_MEMBERS(M)                                  \
    M(UserSelfRegistrationOptions, userSelfRegistrationOptions, wire::Record<UserSelfRegistrationOptions>, \
      {}, Required, {}, "m_userSelfRegistrationOptions.toString()")
TALMEX_EVENT_CLASS(UserSelfRegistrationOptionsChangedEvent, TALMEX_UserSelfRegistrationOptionsChangedEvent_MEMBERS,
    // Null options read back as default options, so the round-trip sample
    // carries options that are not null.
    static UserSelfRegistrationOptionsChangedEvent sample();)

} // namespace client_server_protocol
