// The administration messages (users, rooms, membership, basic permissions,
// session settings, room options), the permission, token and ping responses,
// the remote-control, video and call messages and the change events: one
// table for their round trips, truncation and texts, then their own rules.
#include "NetworkMessage.h"
#include "impl/MessageRegistry.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/ChangeEventMessages.h"
#include "messages/PermissionTokenAndPingResponses.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/UserAdministrationMessages.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace client_server_protocol;

namespace {

using MessageMaker = std::function<NetworkMessage*()>;

// One row of the table that RoundTripTruncationAndTexts walks: how to build the message from
// values, how long its list must be to read, and which texts it must print.
struct AdminMessageCase {
    // Returns a newly allocated message on each call, and the test takes ownership of it in a
    // unique_ptr.
    MessageMaker make;
    // Lists shorter than this are refused; this many values or more read.
    qint64 valuesNeeded;
    // The text of the value-built message.
    QString text;
    // The text of the null form, when it is not the class name and "[Null]".
    QString nullText = QString();
};

// The arguments are captured by copy, so every call builds a fresh message from the same values.
// For requests and responses the first argument is the request id, which is 4 in most rows.
template <typename M, typename... Args>
MessageMaker makeMessage(Args... args)
{
    return [=]() -> NetworkMessage* { return new M(args...); };
}

// This is the text of request id 4 with a default ResponseError, which prints NoError with empty
// text. A ResponseError built from a string prints CommonError instead, as the
// SetUserAdminRoleResponse row shows.
const QString kAdminNoErrorBase = QStringLiteral("m_requestId=4, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]");

// Non-default properties, so a round trip that dropped them would change the printed text.
UserProperties sampleUserProperties()
{
    UserProperties properties;
    properties.m_firstName = QStringLiteral("Ada");
    properties.setEmailAddress(QStringLiteral("ada@example.org"));
    return properties;
}

// Users are inserted as 9 and then 3. The row compares against samplePingTimes().toString(), so
// the table does not fix an order of its own.
PingTimes samplePingTimes()
{
    PingTimes times;
    times.insert(9, {12, 15});
    times.insert(3, {1});
    return times;
}

// Permission, properties and ping texts come from the classes' own toString, so the rows fix only
// the message wrapping around them. valuesNeeded counts the request id where a class has one:
// SetUserNameRequest needs id, user id and name, so 3. It can be below the full length:
// SetRoomArchivedRequest writes three values but reads a two-value list, because its flag is taken
// only from exactly three. Responses with an error slot need id and error, so 2.
// UserThumbnailsResponse needs all 6: id, count and two id/bytes pairs.
QList<AdminMessageCase> adminMessageCases()
{
    const QString granted = GlobalPermissions::allGranted().toString();
    const QString roomGranted = RoomPermissions::allGranted().toString();
    const QString inherited = GlobalPermissions().toString();
    const QString roomInherited = RoomPermissions().toString();
    const QString props = sampleUserProperties().toString();
    return {
        // Users
        {makeMessage<CreateUserRequest>(4, QStringLiteral("ada"), QStringLiteral("secret"), sampleUserProperties()), 3,
         "CreateUserRequest[m_userName=ada, m_password.length()=6, m_userProperties=" + props + "]"},
        {makeMessage<SetUserNameRequest>(4, qint64(5), QStringLiteral("bob")), 3, "SetUserNameRequest[m_userId=5, m_userName=bob]"},
        {makeMessage<SetUserPasswordRequest>(4, qint64(5), QStringLiteral("ab"), QStringLiteral("cdef")), 4,
         "SetUserPasswordRequest[m_userId=5, m_currentPassword.length()=2, m_newPassword.length()=4]"},
        {makeMessage<PingScoresRequest>(4), 1, "PingScoresRequest[requestId()=4]"},
        {makeMessage<PingTimesRequest>(4, qint32(20)), 2, "PingTimesRequest[requestId()=4, m_maxPingTimesCount=20]"},
        {makeMessage<SetUserProfileFieldsRequest>(4, qint64(5), sampleUserProperties()), 3,
         "SetUserProfileFieldsRequest[m_userId=5, m_userProfileFields=" + props + "]"},
        {makeMessage<SetUserProfileFieldsResponse>(4, ResponseError()), 2, "SetUserProfileFieldsResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetUserAdminRoleRequest>(4, qint64(5), true), 3, "SetUserAdminRoleRequest[m_userId=5, m_isAdmin=true]"},
        {makeMessage<SetUserAdminRoleResponse>(4, ResponseError(QStringLiteral("no"))), 2,
         "SetUserAdminRoleResponse[m_requestId=4, m_error=ResponseError[m_errorCode.name()=CommonError, m_errorText=no]]"},
        {makeMessage<SetUserStatusRequest>(4, qint64(5), UserStatus(UserStatus::DeletionInProgress)), 3,
         "SetUserStatusRequest[m_userId=5, m_userStatus.name()=DeletionInProgress]"},
        {makeMessage<SetUserStatusResponse>(4, ResponseError()), 2, "SetUserStatusResponse[" + kAdminNoErrorBase + "]"},
        // Rooms, attachments, membership
        {makeMessage<CreatePublicRoomRequest>(9, QStringLiteral("hall")), 2, "CreatePublicRoomRequest[m_roomName=hall]"},
        {makeMessage<DeleteRoomRequest>(4, qint64(8)), 2, "DeleteRoomRequest[m_roomId=8]"},
        {makeMessage<RenamePublicRoomRequest>(4, qint64(8), QStringLiteral("h")), 3, "RenamePublicRoomRequest[m_roomId=8, m_roomName=h]"},
        {makeMessage<CreatePrivateRoomRequest>(4, qint64(6)), 2, "CreatePrivateRoomRequest[m_userId=6]"},
        {makeMessage<SetRoomArchivedRequest>(4, qint64(8), true), 2, "SetRoomArchivedRequest[m_roomId=8, m_isRoomArchived=true]"},
        {makeMessage<RenameAttachmentRequest>(4, qint64(2), QStringLiteral("a.txt")), 3,
         "RenameAttachmentRequest[m_attachmentId=2, m_attachmentFileName=a.txt]"},
        {makeMessage<DeleteAttachmentRequest>(4, qint64(2)), 2, "DeleteAttachmentRequest[m_attachmentId=2]"},
        {makeMessage<SetPublicRoomModeratorRequest>(4, qint64(8), qint64(6), true), 4,
         "SetPublicRoomModeratorRequest[requestId()=4, m_roomId=8, m_targetUserId=6, m_isModerator=true]"},
        {makeMessage<UpdateTextMessageRequest>(4, qint64(3), TextMessageType(TextMessageType::Issue),
                                               TextMarkupType(TextMarkupType::TextMarkdown), QStringLiteral("hi"),
                                               QByteArray("xyz")),
         6,
         "UpdateTextMessageRequest[requestId()=4, m_textMessageId=3, m_textMessageType.name()=Issue, "
         "m_textMarkupType.name()=TextMarkdown, m_text=hi, m_properties.size()=3]"},
        {makeMessage<SetRoomPinnedRequest>(4, qint64(8), true), 2, "SetRoomPinnedRequest[m_roomId=8, m_isRoomPinned=true]"},
        {makeMessage<AddUserToPublicRoomRequest>(4, qint64(6), qint64(8)), 3, "AddUserToPublicRoomRequest[m_userId=6, m_roomId=8]"},
        {makeMessage<RemoveUserFromPublicRoomRequest>(4, qint64(6), qint64(8)), 3,
         "RemoveUserFromPublicRoomRequest[m_userId=6, m_roomId=8]"},
        {makeMessage<SendNudgeRequest>(4, qint64(8), FlatSet<qint64>{5, 3}), 3,
         "SendNudgeRequest[requestId()=4, m_roomId=8, m_userIds={3,5}]"},
        {makeMessage<DeleteRoomResponse>(4, ResponseError()), 2, "DeleteRoomResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<RenamePublicRoomResponse>(4, ResponseError()), 2, "RenamePublicRoomResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetRoomArchivedResponse>(4, ResponseError()), 2, "SetRoomArchivedResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<RenameAttachmentResponse>(4, ResponseError()), 2, "RenameAttachmentResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<DeleteAttachmentResponse>(4, ResponseError()), 2, "DeleteAttachmentResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetPublicRoomModeratorResponse>(4, ResponseError()), 2, "SetPublicRoomModeratorResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetRoomPinnedResponse>(4, ResponseError()), 2, "SetRoomPinnedResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<AddUserToPublicRoomResponse>(4, ResponseError()), 2, "AddUserToPublicRoomResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<RemoveUserFromPublicRoomResponse>(4, ResponseError()), 2,
         "RemoveUserFromPublicRoomResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SendNudgeResponse>(4, ResponseError()), 2, "SendNudgeResponse[" + kAdminNoErrorBase + "]"},
        // Basic permissions, muting, token, assignees, attachment move, call start
        {makeMessage<BasicGlobalPermissionsRequest>(4), 1, "BasicGlobalPermissionsRequest[requestId()=4]"},
        {makeMessage<BasicPublicRoomPermissionsRequest>(4), 1, "BasicPublicRoomPermissionsRequest[requestId()=4]"},
        {makeMessage<BasicPrivateRoomPermissionsRequest>(4), 1, "BasicPrivateRoomPermissionsRequest[requestId()=4]"},
        {makeMessage<SetBasicGlobalPermissionsRequest>(4, GlobalPermissions::allGranted()), 2,
         "SetBasicGlobalPermissionsRequest[m_basicGlobalPermissions=" + granted + "]"},
        {makeMessage<SetBasicPublicRoomPermissionsRequest>(4, RoomPermissions::allGranted()), 2,
         "SetBasicPublicRoomPermissionsRequest[m_basicPublicRoomPermissions=" + roomGranted + "]"},
        {makeMessage<SetBasicPrivateRoomPermissionsRequest>(4, RoomPermissions::allDenied()), 2,
         "SetBasicPrivateRoomPermissionsRequest[m_basicPrivateRoomPermissions=" + RoomPermissions::allDenied().toString() + "]"},
        {makeMessage<SetRoomNotificationsMutedRequest>(4, qint64(8), true), 2,
         "SetRoomNotificationsMutedRequest[m_roomId=8, m_isRoomNotificationsMuted=true]"},
        {makeMessage<RenewWebApiAccessTokenRequest>(4, qint64(6), qint64(1000)), 3,
         "RenewWebApiAccessTokenRequest[requestId()=4, m_targetUserId=6, m_expireUtcInMillis=1000]"},
        {makeMessage<SetIssueAssigneesRequest>(4, qint64(3), FlatSet<qint64>{9, 2}), 3,
         "SetIssueAssigneesRequest[requestId()=4, m_textMessageId=3, m_issueAssigneesUserIds={2,9}]"},
        {makeMessage<MoveAttachmentToAnotherTextMessageRequest>(4, qint64(2), qint64(3)), 3,
         "MoveAttachmentToAnotherTextMessageRequest[m_attachmentIdToBeMoved=2, m_textMessageIdToMoveInto=3]"},
        {makeMessage<StartCallRequest>(4, QByteArray::fromHex("00ff1a"), qint64(8), qint64(6)), 4,
         "StartCallRequest[requestId()=4, m_callId=00ff1a, m_roomId=8, m_calleeUserId=6]"},
        {makeMessage<SetBasicGlobalPermissionsResponse>(4, ResponseError()), 2, "SetBasicGlobalPermissionsResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetBasicPublicRoomPermissionsResponse>(4, ResponseError()), 2,
         "SetBasicPublicRoomPermissionsResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetRoomNotificationsMutedResponse>(4, ResponseError()), 2, "SetRoomNotificationsMutedResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetIssueAssigneesResponse>(4, ResponseError()), 2, "SetIssueAssigneesResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetBasicPrivateRoomPermissionsResponse>(4, ResponseError()), 2,
         "SetBasicPrivateRoomPermissionsResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<MoveAttachmentToAnotherTextMessageResponse>(4, ResponseError()), 2,
         "MoveAttachmentToAnotherTextMessageResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<StartCallResponse>(4, ResponseError()), 2, "StartCallResponse[" + kAdminNoErrorBase + "]"},
        // Permission, token and ping responses (no error slot)
        {makeMessage<BasicPrivateRoomPermissionsResponse>(4, RoomPermissions::allGranted()), 2,
         "BasicPrivateRoomPermissionsResponse[" + kAdminNoErrorBase + ", m_basicPrivateRoomPermissions=" + roomGranted + "]"},
        {makeMessage<BasicPublicRoomPermissionsResponse>(4, RoomPermissions::allDenied()), 2,
         "BasicPublicRoomPermissionsResponse[" + kAdminNoErrorBase + ", m_basicPublicRoomPermissions=" + RoomPermissions::allDenied().toString() + "]"},
        {makeMessage<BasicGlobalPermissionsResponse>(4, GlobalPermissions::allGranted()), 2,
         "BasicGlobalPermissionsResponse[" + kAdminNoErrorBase + ", m_basicGlobalPermissions=" + granted + "]"},
        {makeMessage<RenewWebApiAccessTokenResponse>(4, QByteArray("token-bytes")), 2,
         "RenewWebApiAccessTokenResponse[" + kAdminNoErrorBase + ", m_webApiAccessToken.length()=11]"},
        {makeMessage<PingTimesResponse>(4, samplePingTimes()), 1,
         "PingTimesResponse[" + kAdminNoErrorBase + ", m_pingTimes=" + samplePingTimes().toString() + "]"},
        {makeMessage<PingScoresResponse>(4, PingScoresByUser{{1, PingScore(40, 3)}, {2, PingScore(7, 1)}}), 2,
         "PingScoresResponse[" + kAdminNoErrorBase + ", 1=" + PingScore(40, 3).toString() + ", 2=" + PingScore(7, 1).toString() + "]"},
        // Session settings, presence, idle, room options
        {makeMessage<SetUserSessionSettingsRequest>(4, UserSessionSettings(true, false, true)), 2,
         "SetUserSessionSettingsRequest[requestId()=4, m_userSessionSettings=" + UserSessionSettings(true, false, true).toString() + "]"},
        {makeMessage<SetUserSessionSettingsResponse>(4, ResponseError()), 2, "SetUserSessionSettingsResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetPresenceStatusRequest>(4, PresenceStatus::fromInt(2)), 2,
         "SetPresenceStatusRequest[requestId()=4, m_presenceStatus.name()=" + PresenceStatus::fromInt(2).name() + "]"},
        {makeMessage<SetPresenceStatusResponse>(4, ResponseError()), 2, "SetPresenceStatusResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetIdleStateRequest>(4, true), 2, "SetIdleStateRequest[requestId()=4, m_isIdleState=true]"},
        {makeMessage<SetIdleStateResponse>(4, ResponseError()), 2, "SetIdleStateResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<AddUserToPublicRoomsRequest>(4, qint64(6), FlatSet<qint64>{7, 3}), 3,
         "AddUserToPublicRoomsRequest[m_userId=6, m_roomIds={3,7}]"},
        {makeMessage<AddUserToPublicRoomsResponse>(4, ResponseError(), QList<qint64>{7, 3, 7}), 3,
         "AddUserToPublicRoomsResponse[" + kAdminNoErrorBase + ", m_userAddedToRoomIds={7,3,7}]"},
        {makeMessage<ClonePublicRoomRequest>(4, qint64(8), QStringLiteral("copy")), 3,
         "ClonePublicRoomRequest[m_roomIdToBeCloned=8, m_clonedRoomName=copy]"},
        {makeMessage<ClonePublicRoomResponse>(4, qint64(12)), 3, "ClonePublicRoomResponse[" + kAdminNoErrorBase + ", m_createdRoomId=12]"},
        {makeMessage<SetCanUsersSelfRemoveFromRoomRequest>(4, qint64(8), true), 3,
         "SetCanUsersSelfRemoveFromRoomRequest[m_roomId=8, m_canUsersSelfRemoveFromRoom=true]"},
        {makeMessage<SetCanUsersSelfRemoveFromRoomResponse>(4, ResponseError()), 2,
         "SetCanUsersSelfRemoveFromRoomResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetCanUsersSelfAddToRoomRequest>(4, qint64(8), true), 3,
         "SetCanUsersSelfAddToRoomRequest[m_roomId=8, m_canUsersSelfAddToRoom=true]"},
        {makeMessage<SetCanUsersSelfAddToRoomResponse>(4, ResponseError()), 2, "SetCanUsersSelfAddToRoomResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetAutoAddNewUsersToRoomRequest>(4, qint64(8), true), 3,
         "SetAutoAddNewUsersToRoomRequest[m_roomId=8, m_autoAddNewUsersToRoom=true]"},
        {makeMessage<SetAutoAddNewUsersToRoomResponse>(4, ResponseError()), 2, "SetAutoAddNewUsersToRoomResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<DataSyncRequiredEvent>(), 0, "DataSyncRequiredEvent[]"},
        // Remote control, video, calls, device keys
        {makeMessage<SetRemoteControlEnabledRequest>(4, qint64(8), FlatSet<qint64>{7, 2}), 3,
         "SetRemoteControlEnabledRequest[isNull()=false, requestId()=4, m_roomId=8, m_enabledUserIds=[2,7]]",
         "SetRemoteControlEnabledRequest[isNull()=true, requestId()=0, m_roomId=-1, m_enabledUserIds=[]]"},
        {makeMessage<SetRemoteControlEnabledResponse>(4, ResponseError()), 2, "SetRemoteControlEnabledResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<TransmitSvcVideoFrameResponse>(4, qint64(1700)), 2,
         "TransmitSvcVideoFrameResponse[" + kAdminNoErrorBase + ", m_serverUtcTimestampInMillis=1700]"},
        {makeMessage<UserThumbnailsResponse>(4, UserThumbnailMap{{5, "img"}, {2, "x"}}), 6,
         "UserThumbnailsResponse[" + kAdminNoErrorBase + ", m_userThumbnails.count()=2]"},
        {makeMessage<EndCallRequest>(4, QByteArray::fromHex("0102")), 2, "EndCallRequest[requestId()=4, m_callId=0102]"},
        {makeMessage<EndCallResponse>(4, ResponseError()), 2, "EndCallResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<AcceptCallRequest>(4, QByteArray::fromHex("0a")), 2, "AcceptCallRequest[requestId()=4, m_callId=0a]"},
        {makeMessage<AcceptCallResponse>(4, ResponseError()), 2, "AcceptCallResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetVoIPDeviceTokenRequest>(4, QStringLiteral("voip-token")), 2,
         "SetVoIPDeviceTokenRequest[requestId()=4, m_voIPDeviceToken.length()=10]"},
        {makeMessage<SetVoIPDeviceTokenResponse>(4, ResponseError()), 2, "SetVoIPDeviceTokenResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SetPushNotificationEncryptionKeyRequest>(4, QByteArray("0123456789abcdef")), 2,
         "SetPushNotificationEncryptionKeyRequest[requestId()=4, m_encryptionKey.size()=16]"},
        {makeMessage<SetPushNotificationEncryptionKeyResponse>(4, ResponseError()), 2,
         "SetPushNotificationEncryptionKeyResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<SendScreenVideoFrameRequest>(4, qint64(8), QByteArray("frame")), 3,
         "SendScreenVideoFrameRequest[requestId()=4, m_roomId=8, m_screenVideoFrameData.length()=5]"},
        {makeMessage<SendScreenVideoFrameResponse>(4, ResponseError()), 2, "SendScreenVideoFrameResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<ScreenVideoFrameEvent>(qint64(8), qint64(6), QByteArray("frame")), 3,
         "ScreenVideoFrameEvent[m_roomId=8, m_screenPublisherUserId=6, m_screenVideoFrameData.length()=5]"},
        {makeMessage<KeyFrameForScreenSharingRequiredRequest>(4, qint64(8), qint64(6)), 3,
         "KeyFrameForScreenSharingRequiredRequest[requestId()=4, m_roomId=8, m_screenPublisherUserId=6]"},
        {makeMessage<KeyFrameForScreenSharingRequiredResponse>(4, ResponseError()), 2,
         "KeyFrameForScreenSharingRequiredResponse[" + kAdminNoErrorBase + "]"},
        {makeMessage<KeyFrameForScreenSharingRequiredEvent>(qint64(8)), 1,
         "KeyFrameForScreenSharingRequiredEvent[isNull()=false, m_roomId=8]",
         "KeyFrameForScreenSharingRequiredEvent[isNull()=true, m_roomId=-1]"},
        // Change events
        {makeMessage<UserSessionDeletedEvent>(QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")), 1,
         "UserSessionDeletedEvent[m_userSessionIdHash=000102030405060708090a0b0c0d0e0f]"},
        {makeMessage<BasicGlobalPermissionsChangedEvent>(GlobalPermissions::allDenied()), 1,
         "BasicGlobalPermissionsChangedEvent[m_basicGlobalPermissions=" + GlobalPermissions::allDenied().toString() + "]",
         "BasicGlobalPermissionsChangedEvent[m_basicGlobalPermissions=" + inherited + "]"},
        {makeMessage<BasicPublicRoomPermissionsChangedEvent>(RoomPermissions::allGranted()), 1,
         "BasicPublicRoomPermissionsChangedEvent[m_basicPublicRoomPermissions=" + roomGranted + "]",
         "BasicPublicRoomPermissionsChangedEvent[m_basicPublicRoomPermissions=" + roomInherited + "]"},
        {makeMessage<BasicPrivateRoomPermissionsChangedEvent>(RoomPermissions::allGranted()), 1,
         "BasicPrivateRoomPermissionsChangedEvent[m_basicPrivateRoomPermissions=" + roomGranted + "]",
         "BasicPrivateRoomPermissionsChangedEvent[m_basicPrivateRoomPermissions=" + roomInherited + "]"},
        {makeMessage<PushNotificationOptionsChangedEvent>(PushNotificationOptions(true)), 1,
         "PushNotificationOptionsChangedEvent[m_pushNotificationOptions=" + PushNotificationOptions(true).toString() + "]"},
        {makeMessage<AttachmentUploadProgressEvent>(qint64(5), qint64(1024)), 2,
         "AttachmentUploadProgressEvent[m_attachmentId=5, m_numberOfBytesDone=1024]"},
    };
}

// Names the class from its message type; the name serves as the trace label and as the start of
// the default null text "<name>[Null]".
QString classNameOf(const NetworkMessage& message)
{
    return NetworkMessageType(message.type()).name();
}

} // namespace

// Each message survives toArgs/fromArgs and the factory's bytes; every
// shorter prefix of its list is refused (with one record) or read, as its
// row says; the value and null forms print as their rows say.
TEST(AdministrationAndChangeMessagesTest, RoundTripTruncationAndTexts)
{
    for (const AdminMessageCase& testCase : adminMessageCases()) {
        const std::unique_ptr<NetworkMessage> message(testCase.make());
        const QString name = classNameOf(*message);
        SCOPED_TRACE(name.toStdString());
        // ASSERT_NE returns from the whole test function, so a class missing from the registry
        // also stops every row after it.
        const MessageClassInfo* info = MessageRegistry::find(NetworkMessageType(message->type()));
        ASSERT_NE(info, nullptr);
        // The value-built text is checked before any coding, so a wrong text can be told apart
        // from a value lost in coding.
        EXPECT_EQ(message->toString(), testCase.text);

        const ArgList args = message->toArgs();
        const std::unique_ptr<NetworkMessage> decoded(info->decode(args));
        ASSERT_TRUE(decoded);
        // Comparing the bytes of the re-encoded list catches losses the text would hide, such as a
        // value that prints only as a length or size.
        EXPECT_EQ(decoded->toArgs().toByteArray(), args.toByteArray());
        EXPECT_EQ(decoded->toString(), testCase.text);
        // The factory has to find the class from the bytes alone, without the registry entry used
        // above.
        const std::unique_ptr<NetworkMessage> fromBytes(NetworkMessage::createFromByteArray(message->toByteArray(true)));
        ASSERT_TRUE(fromBytes);
        EXPECT_EQ(fromBytes->toString(), testCase.text);

        // Each pass drops the last value and decodes the shorter list, down to the empty list. For
        // SetRoomArchivedRequest (3 values, 2 needed), the two-value prefix reads, while the
        // one-value and zero-value prefixes are refused.
        ArgList prefix = args;
        while (prefix.removeLast()) {
            const qint64 count = prefix.size();
            SCOPED_TRACE(count);
            // A fresh capture for each prefix, so the record count below belongs to this prefix
            // alone.
            test_support::LogCapture log;
            const std::unique_ptr<NetworkMessage> read(info->decode(prefix));
            if (count < testCase.valuesNeeded) {
                EXPECT_FALSE(read);
                // One record; a class that carries a credential hides it there.
                ASSERT_EQ(log.messages().size(), 1);
                const QString record = log.messages().first();
                // A class with nothing to mask logs exactly the quoted prefix. For the other
                // shape, the test knows only the "Wrong args: " start and the "(hidden" marker,
                // not the rest of the masked text.
                const QString whole = QStringLiteral("Wrong args: \"%1\"").arg(prefix.toString());
                EXPECT_TRUE(record == whole
                            || (record.startsWith(QStringLiteral("Wrong args: ")) && record.contains(QStringLiteral("(hidden"))))
                    << record.toStdString();
            } else {
                // At or above valuesNeeded a prefix must read; whether it logs anything is not
                // checked.
                EXPECT_TRUE(read);
            }
        }

        // The null form is the message with no values read. Rows whose null text shows members,
        // such as the permission change events and the -1 ids of the remote-control and key-frame
        // rows, override the default.
        const std::unique_ptr<NetworkMessage> nullForm(info->nullForm());
        EXPECT_EQ(nullForm->toString(), testCase.nullText.isEmpty() ? name + "[Null]" : testCase.nullText);
    }
}

namespace {

// Builds a list by running the appenders in order. The C++ type of each wrapped value picks the
// ArgList::append overload, so qint32(1) and qint64(8) become different wire values, and the casts
// in the tests choose them.
ArgList adminArgs(std::initializer_list<std::function<void(ArgList&)>> values)
{
    ArgList args;
    for (const auto& append : values)
        append(args);
    return args;
}

// Wraps one value, captured by copy, as an appender for adminArgs.
template <typename T>
std::function<void(ArgList&)> adminValue(T value)
{
    return [value](ArgList& args) { args.append(value); };
}

// The exact single record a message logs when it refuses the list args as a whole.
QString wrongArgsRecord(const ArgList& args)
{
    return QStringLiteral("Wrong args: \"%1\"").arg(args.toString());
}

} // namespace

TEST(AdministrationAndChangeMessagesTest, CreateUserPropertiesAreOptionalAndLenient)
{
    // There are three tails after request id 1, name and password: nothing, an Int32, and a
    // ByteArray that UserProperties cannot read. Each must give a non-null request with default
    // properties.
    for (const auto& tail : {std::function<void(ArgList&)>([](ArgList&) {}), adminValue(qint32(3)), adminValue(QByteArray("\x01junk"))}) {
        const ArgList args = adminArgs({adminValue(qint32(1)), adminValue(QStringLiteral("ada")), adminValue(QStringLiteral("pw")), tail});
        test_support::LogCapture log;
        const CreateUserRequest request = CreateUserRequest::fromArgs(args);
        EXPECT_FALSE(request.isNull());
        EXPECT_EQ(request.userProperties(), UserProperties());
        // Not even a record is logged, because the properties codec reads every one of these tails
        // as success.
        EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('|').toStdString();
    }
}

TEST(AdministrationAndChangeMessagesTest, ProfileFieldsNeedBytesButForgiveTheirContent)
{
    // A String sits where the profile fields' ByteArray belongs. Unlike CreateUserRequest, this
    // member fails the message, with the whole-list record.
    const ArgList mistyped = adminArgs({adminValue(qint32(1)), adminValue(qint64(5)), adminValue(QStringLiteral("x"))});
    test_support::LogCapture log;
    EXPECT_TRUE(SetUserProfileFieldsRequest::fromArgs(mistyped).isNull());
    EXPECT_EQ(log.messages(), QStringList{wrongArgsRecord(mistyped)});
    log.clear();
    // Bytes the properties cannot read are still forgiven here: the request reads, with default
    // profile fields and no record.
    const SetUserProfileFieldsRequest junk =
        SetUserProfileFieldsRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(5)), adminValue(QByteArray("\x07zz"))}));
    EXPECT_FALSE(junk.isNull());
    EXPECT_EQ(junk.userProfileFields(), UserProperties());
    EXPECT_TRUE(log.messages().isEmpty());
}

// The flags of archiving, pinning and muting are read from exactly three values.
TEST(AdministrationAndChangeMessagesTest, ExactCountFlags)
{
    // One flag request class: read decodes a list and returns the message's isNull() and its flag.
    struct FlagReader {
        const char* name;
        std::function<std::pair<bool, bool>(const ArgList&)> read; // isNull, flag
    };
    const QList<FlagReader> readers = {
        {"archived", [](const ArgList& a) { auto m = SetRoomArchivedRequest::fromArgs(a); return std::pair(m.isNull(), m.isRoomArchived()); }},
        {"pinned", [](const ArgList& a) { auto m = SetRoomPinnedRequest::fromArgs(a); return std::pair(m.isNull(), m.isRoomPinned()); }},
        {"muted", [](const ArgList& a) { auto m = SetRoomNotificationsMutedRequest::fromArgs(a); return std::pair(m.isNull(), m.isRoomNotificationsMuted()); }},
    };
    for (const FlagReader& reader : readers) {
        SCOPED_TRACE(reader.name);
        // Exactly three values (id, room 8, flag): the flag is read as sent.
        EXPECT_EQ(reader.read(adminArgs({adminValue(qint32(1)), adminValue(qint64(8)), adminValue(true)})), std::pair(false, true));
        // With four values the message still reads, but the flag stays false, since only a
        // three-value list carries it.
        EXPECT_EQ(reader.read(adminArgs({adminValue(qint32(1)), adminValue(qint64(8)), adminValue(true), adminValue(true)})), std::pair(false, false));
        // Two values also read with the flag false, which is why these rows in the table need only
        // 2 values.
        EXPECT_EQ(reader.read(adminArgs({adminValue(qint32(1)), adminValue(qint64(8))})), std::pair(false, false));
        // A third value of the wrong type is the one case that fails, and it logs one whole-list
        // record.
        const ArgList mistyped = adminArgs({adminValue(qint32(1)), adminValue(qint64(8)), adminValue(qint32(5))});
        test_support::LogCapture log;
        EXPECT_EQ(reader.read(mistyped), std::pair(true, false));
        EXPECT_EQ(log.messages(), QStringList{wrongArgsRecord(mistyped)});
    }
}

TEST(AdministrationAndChangeMessagesTest, IdSetsAreSortedAndFreedOfRepeats)
{
    // [5, 3, 5] read into the set comes out sorted with the repeat gone, and writing it and
    // reading it again keeps [3, 5].
    const SendNudgeRequest nudge =
        SendNudgeRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(8)), adminValue(QList<qint64>{5, 3, 5})}));
    EXPECT_EQ(nudge.userIds().values(), (QList<qint64>{3, 5}));
    EXPECT_EQ(SendNudgeRequest::fromArgs(nudge.toArgs()).userIds().values(), (QList<qint64>{3, 5}));

    const SetIssueAssigneesRequest empty =
        SetIssueAssigneesRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(3)), adminValue(QList<qint64>{})}));
    // An empty id list is read as a valid empty set, not as a failure.
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.issueAssigneesUserIds().values().isEmpty());

    const AddUserToPublicRoomsRequest rooms =
        AddUserToPublicRoomsRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(6)), adminValue(QList<qint64>{7, 3, 7})}));
    EXPECT_EQ(rooms.roomIds().values(), (QList<qint64>{3, 7}));
    // The response keeps the rooms as received.
    const AddUserToPublicRoomsResponse added = AddUserToPublicRoomsResponse::fromArgs(
        adminArgs({adminValue(qint32(1)), adminValue(QByteArray()), adminValue(QList<qint64>{7, 3, 7})}));
    // The repeat and the order both stay, because this member is a plain list.
    EXPECT_EQ(added.userAddedToRoomIds(), (QList<qint64>{7, 3, 7}));

    const SetRemoteControlEnabledRequest remote =
        SetRemoteControlEnabledRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(8)), adminValue(QList<qint64>{7, 7, 2})}));
    // The list written back is the sorted, repeat-free [2, 7], not the [7, 7, 2] that was
    // received.
    EXPECT_EQ(remote.toArgs().toByteArray(), adminArgs({adminValue(qint32(1)), adminValue(qint64(8)), adminValue(QList<qint64>{2, 7})}).toByteArray());
}

TEST(AdministrationAndChangeMessagesTest, EnumerationsFallBackWithoutFailing)
{
    test_support::LogCapture log;
    // Type value 7, sent as an Int16, and markup value 0, sent as an Int8, read as Regular and
    // TextPlain without failing the request. Records are not checked for this part.
    const UpdateTextMessageRequest odd = UpdateTextMessageRequest::fromArgs(adminArgs(
        {adminValue(qint32(1)), adminValue(qint64(3)), adminValue(qint16(7)), adminValue(qint8(0)), adminValue(QStringLiteral("t")), adminValue(QByteArray())}));
    EXPECT_FALSE(odd.isNull());
    EXPECT_EQ(odd.textMessageType(), TextMessageType(TextMessageType::Regular));
    EXPECT_EQ(odd.textMarkupType(), TextMarkupType(TextMarkupType::TextPlain));
    // A default-built request holds TextPlain as well.
    EXPECT_EQ(UpdateTextMessageRequest().textMarkupType(), TextMarkupType(TextMarkupType::TextPlain));

    log.clear();
    // Presence value 4 reads as Undefined and logs one record, but the message still reads.
    const SetPresenceStatusRequest four = SetPresenceStatusRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint8(4))}));
    EXPECT_FALSE(four.isNull());
    EXPECT_EQ(four.presenceStatus(), PresenceStatus(PresenceStatus::Undefined));
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected intValue: 4")});
    log.clear();
    // Value 0 reads without any record.
    EXPECT_FALSE(SetPresenceStatusRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint8(0))})).isNull());
    EXPECT_TRUE(log.messages().isEmpty());

    log.clear();
    // Status value 7 reads as Suspended and logs the same kind of record.
    const SetUserStatusRequest seven = SetUserStatusRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(5)), adminValue(qint8(7))}));
    EXPECT_EQ(seven.userStatus(), UserStatus::Suspended);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unexpected intValue: 7")});
}

TEST(AdministrationAndChangeMessagesTest, BareResponsesIgnoreExtraValues)
{
    // Request id 5, empty error bytes and a stray Int64: the response reads, the extra value is
    // ignored, and the empty error bytes give a default ResponseError.
    const DeleteRoomResponse response = DeleteRoomResponse::fromArgs(adminArgs({adminValue(qint32(5)), adminValue(QByteArray()), adminValue(qint64(1))}));
    EXPECT_FALSE(response.isNull());
    EXPECT_EQ(response.error(), ResponseError());
    // Requests ignore trailing values too, whatever their type.
    EXPECT_FALSE(DeleteRoomRequest::fromArgs(adminArgs({adminValue(qint32(5)), adminValue(qint64(8)), adminValue(QStringLiteral("x"))})).isNull());
    EXPECT_FALSE(BasicGlobalPermissionsRequest::fromArgs(adminArgs({adminValue(qint32(5)), adminValue(qint64(8))})).isNull());
}

// Permission sets are parsed strictly: bytes the set refuses fail the message
// and leave the all-Inherited null form.
TEST(AdministrationAndChangeMessagesTest, StrictPermissionSets)
{
    const ArgList junk = adminArgs({adminValue(qint32(1)), adminValue(QByteArray("not an arg map"))});
    // The event form has no request id in front, because events carry none.
    const ArgList junkEvent = adminArgs({adminValue(QByteArray("not an arg map"))});
    test_support::LogCapture log;
    const SetBasicPublicRoomPermissionsRequest request = SetBasicPublicRoomPermissionsRequest::fromArgs(junk);
    EXPECT_TRUE(request.isNull());
    // The failed request keeps the default, all-Inherited permissions.
    EXPECT_EQ(request.basicPublicRoomPermissions(), RoomPermissions());
    // endsWith leaves room for the set reader to log records of its own before the final
    // whole-list record.
    EXPECT_TRUE(log.messages().endsWith(wrongArgsRecord(junk)));

    log.clear();
    const BasicGlobalPermissionsResponse response = BasicGlobalPermissionsResponse::fromArgs(junk);
    EXPECT_TRUE(response.isNull());
    EXPECT_EQ(response.basicGlobalPermissions(), GlobalPermissions());
    EXPECT_TRUE(log.messages().endsWith(wrongArgsRecord(junk)));

    log.clear();
    EXPECT_TRUE(BasicPrivateRoomPermissionsChangedEvent::fromArgs(junkEvent).isNull());
    EXPECT_TRUE(log.messages().endsWith(wrongArgsRecord(junkEvent)));

    // A String where set bytes belong fails both a request and a response, with one record each.
    const ArgList mistyped = adminArgs({adminValue(qint32(1)), adminValue(QStringLiteral("granted"))});
    log.clear();
    EXPECT_TRUE(SetBasicGlobalPermissionsRequest::fromArgs(mistyped).isNull());
    EXPECT_TRUE(BasicPublicRoomPermissionsResponse::fromArgs(mistyped).isNull());
    EXPECT_EQ(log.messages(), (QStringList{wrongArgsRecord(mistyped), wrongArgsRecord(mistyped)}));

    const BasicGlobalPermissionsChangedEvent empty = BasicGlobalPermissionsChangedEvent::fromArgs(ArgList());
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(empty.basicGlobalPermissions(), GlobalPermissions());
    // The empty list fails the event, yet its text prints the member, as the table's null text for
    // this class expects, and not "[Null]".
    EXPECT_FALSE(empty.toString().contains(QLatin1String("[Null]")));
}

TEST(AdministrationAndChangeMessagesTest, PingTimesPairsAreReadLeniently)
{
    PingTimes one;
    one.insert(9, {12, 15});
    // After the request id, one user is one pair: the Int64 user id and an Int16 list of samples.
    // This response writes no error value.
    EXPECT_EQ(PingTimesResponse(2, one).toArgs().toByteArray(),
              adminArgs({adminValue(qint32(2)), adminValue(qint64(9)), adminValue(QList<qint16>{12, 15})}).toByteArray());

    test_support::LogCapture log;
    // An Int64 where the sample list belongs is read as one empty sample list for user 9, not as a
    // failure.
    const PingTimesResponse mistyped = PingTimesResponse::fromArgs(adminArgs({adminValue(qint32(2)), adminValue(qint64(9)), adminValue(qint64(4))}));
    EXPECT_FALSE(mistyped.isNull());
    EXPECT_EQ(mistyped.pingTimes().samplesOfUser(9), QList<QList<qint16>>{QList<qint16>{}});
    // A list holding only the request id gives empty ping times.
    EXPECT_TRUE(PingTimesResponse::fromArgs(adminArgs({adminValue(qint32(2))})).pingTimes().isEmpty());
    // None of the reads above logged anything.
    EXPECT_TRUE(log.messages().isEmpty());

    // Two sessions of one user: two pairs, the most recently inserted list
    // first, read back as they were inserted; the bytes of the read message
    // are those it was read from.
    PingTimes two;
    two.insert(9, {1});
    two.insert(3, {7});
    two.insert(9, {2});
    const ArgList args = PingTimesResponse(2, two).toArgs();
    EXPECT_EQ(args.toByteArray(),
              adminArgs({adminValue(qint32(2)), adminValue(qint64(3)), adminValue(QList<qint16>{7}), adminValue(qint64(9)),
                         adminValue(QList<qint16>{2}), adminValue(qint64(9)), adminValue(QList<qint16>{1})})
                  .toByteArray());
    const PingTimesResponse read = PingTimesResponse::fromArgs(args);
    EXPECT_EQ(read.pingTimes(), two);
    EXPECT_EQ(read.pingTimes().samplesOfUser(9), (QList<QList<qint16>>{{1}, {2}}));
    EXPECT_EQ(read.toArgs().toByteArray(), args.toByteArray());

    // A String in the request id's place is the one failure. The log, shared since the lenient
    // reads, then holds exactly its record.
    const ArgList noId = adminArgs({adminValue(QStringLiteral("x"))});
    EXPECT_TRUE(PingTimesResponse::fromArgs(noId).isNull());
    EXPECT_EQ(log.messages(), QStringList{wrongArgsRecord(noId)});
}

TEST(AdministrationAndChangeMessagesTest, PingScoreRecordsAreTwelveBytes)
{
    // One user, 1, with PingScore(40, 3). The record bytes are the list's second value, read at
    // index 1.
    const PingScoresResponse one(3, PingScoresByUser{{1, PingScore(40, 3)}});
    QByteArray bytes;
    ASSERT_TRUE(one.toArgs().getByteArray(1, &bytes));
    EXPECT_EQ(bytes, QByteArray::fromHex("0100000000000000" "2800" "0300"));
    // Request id and record bytes only: no error value.
    EXPECT_EQ(one.toArgs().size(), 2);

    // Two records of user 5, followed by one stray byte.
    const QByteArray twoAndAByte = QByteArray::fromHex("0500000000000000" "ffff" "0100" "0500000000000000" "0200" "0300" "ee");
    const PingScoresResponse read = PingScoresResponse::fromArgs(adminArgs({adminValue(qint32(3)), adminValue(twoAndAByte)}));
    EXPECT_FALSE(read.isNull());
    // The first record of a user is its first score, and writing keeps the
    // order read; 0xffff is a latency of -1.
    EXPECT_EQ(read.pingScores().values(5), (QList<PingScore>{PingScore(-1, 1), PingScore(2, 3)}));
    QByteArray written;
    ASSERT_TRUE(read.toArgs().getByteArray(1, &written));
    // The stray byte is not kept: writing gives back the two records without it.
    EXPECT_EQ(written, twoAndAByte.chopped(1));

    // Empty record bytes are valid and give no scores.
    const PingScoresResponse empty = PingScoresResponse::fromArgs(adminArgs({adminValue(qint32(3)), adminValue(QByteArray())}));
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.pingScores().isEmpty());
}

TEST(AdministrationAndChangeMessagesTest, OptionalValuesAndDefaults)
{
    test_support::LogCapture log;
    // Without a created room id after the error, the response fails and the id holds -1.
    const ClonePublicRoomResponse missing = ClonePublicRoomResponse::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(QByteArray())}));
    EXPECT_TRUE(missing.isNull());
    EXPECT_EQ(missing.createdRoomId(), -1);
    // A response built with an error and no id also reports -1.
    EXPECT_EQ(ClonePublicRoomResponse(1, ResponseError(QStringLiteral("no"))).createdRoomId(), -1);

    const KeyFrameForScreenSharingRequiredRequest keyFrame =
        KeyFrameForScreenSharingRequiredRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(8))}));
    // The publisher id is missing, so the request fails. The room id that was present is not kept,
    // and both ids read -1.
    EXPECT_TRUE(keyFrame.isNull());
    EXPECT_EQ(keyFrame.roomId(), -1);
    EXPECT_EQ(keyFrame.screenPublisherUserId(), -1);

    log.clear();
    const SetUserSessionSettingsRequest junk =
        SetUserSessionSettingsRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(QByteArray("\x01\x02"))}));
    // Two bytes the settings cannot read leave null settings but do not fail the request.
    EXPECT_FALSE(junk.isNull());
    EXPECT_TRUE(junk.userSessionSettings().isNull());

    const DataSyncRequiredEvent sync = DataSyncRequiredEvent::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(QStringLiteral("x"))}));
    EXPECT_FALSE(sync.isNull());
    // The event takes no values: the extra values are ignored and nothing is written back.
    EXPECT_EQ(sync.toArgs().size(), 0);

    const MoveAttachmentToAnotherTextMessageRequest shortMove =
        MoveAttachmentToAnotherTextMessageRequest::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint64(2))}));
    // The target message id is missing, so the move fails.
    EXPECT_TRUE(shortMove.isNull());

    // The ping times request fails without its count.
    EXPECT_TRUE(PingTimesRequest::fromArgs(adminArgs({adminValue(qint32(1))})).isNull());
    EXPECT_FALSE(AttachmentUploadProgressEvent::fromArgs(adminArgs({adminValue(qint64(5)), adminValue(qint64(1024)), adminValue(qint64(7))})).isNull());
    // An event ignores a value past its two members, and its second member still reads 1024.
    EXPECT_EQ(AttachmentUploadProgressEvent::fromArgs(adminArgs({adminValue(qint64(5)), adminValue(qint64(1024)), adminValue(qint64(7))})).numberOfBytesDone(), 1024);
}

TEST(AdministrationAndChangeMessagesTest, UserThumbnailsAreCounted)
{
    // Request id, count 2, then user 5 twice: the second bytes win, and the count written back at
    // index 1 is the map's size, 1.
    const ArgList twice = adminArgs({adminValue(qint32(1)), adminValue(qint32(2)), adminValue(qint64(5)), adminValue(QByteArray("A")), adminValue(qint64(5)), adminValue(QByteArray("B"))});
    const UserThumbnailsResponse read = UserThumbnailsResponse::fromArgs(twice);
    EXPECT_EQ(read.userThumbnails(), (UserThumbnailMap{{5, "B"}}));
    qint32 count = 0;
    ASSERT_TRUE(read.toArgs().getInt32(1, &count));
    EXPECT_EQ(count, 1);

    // A negative count reads as no pairs and does not fail the message.
    const UserThumbnailsResponse negative = UserThumbnailsResponse::fromArgs(adminArgs({adminValue(qint32(1)), adminValue(qint32(-3))}));
    EXPECT_FALSE(negative.isNull());
    EXPECT_TRUE(negative.userThumbnails().isEmpty());

    // A count of 2 followed by only one pair fails the whole message with one record.
    const ArgList shortList = adminArgs({adminValue(qint32(1)), adminValue(qint32(2)), adminValue(qint64(5)), adminValue(QByteArray("A"))});
    test_support::LogCapture log;
    EXPECT_TRUE(UserThumbnailsResponse::fromArgs(shortList).isNull());
    EXPECT_EQ(log.messages(), QStringList{wrongArgsRecord(shortList)});
}

// Record bytes: the events of pictures and sessions refuse bytes their reader
// refuses but take empty bytes as the null record; the option events take any
// bytes and fail only on a missing or mistyped value.
TEST(AdministrationAndChangeMessagesTest, RecordEventsReadTheirBytes)
{
    // The only value of these events is one empty ByteArray, which the picture and session events
    // read as a null record.
    const ArgList emptyBytes = adminArgs({adminValue(QByteArray())});
    const UserPictureChangedEvent picture = UserPictureChangedEvent::fromArgs(emptyBytes);
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.userPicture().isNull());
    const UserSessionCreatedEvent created = UserSessionCreatedEvent::fromArgs(emptyBytes);
    EXPECT_FALSE(created.isNull());
    EXPECT_TRUE(created.userSessionInfo().isNull());
    EXPECT_FALSE(UserSessionInfoUpdatedEvent::fromArgs(emptyBytes).isNull());

    const ArgList junk = adminArgs({adminValue(QByteArray("\x05garbage"))});
    test_support::LogCapture log;
    // Non-empty bytes that the session reader refuses fail the event.
    EXPECT_TRUE(UserSessionInfoUpdatedEvent::fromArgs(junk).isNull());
    EXPECT_TRUE(log.messages().endsWith(wrongArgsRecord(junk)));

    log.clear();
    // The options event reads the same bytes as null options without failing.
    const DirectoryServerOptionsChangedEvent options = DirectoryServerOptionsChangedEvent::fromArgs(junk);
    EXPECT_FALSE(options.isNull());
    EXPECT_TRUE(options.directoryServerOptions().isNull());
    log.clear();
    const ArgList mistyped = adminArgs({adminValue(qint64(4))});
    // Only a value that is not a ByteArray fails the options event, with the whole-list record.
    EXPECT_TRUE(DirectoryServerOptionsChangedEvent::fromArgs(mistyped).isNull());
    EXPECT_EQ(log.messages(), QStringList{wrongArgsRecord(mistyped)});
}

// Passwords, tokens and keys print as lengths only.
TEST(AdministrationAndChangeMessagesTest, SecretsNeverPrint)
{
    // hunter2 stands in every secret below: the SMTP password, a new user's password, both
    // passwords of a change, the access token, the device token and the key.
    const SmtpServerOptions smtp(QStringLiteral("mail.example.org"), 25, QStringLiteral("u"), QStringLiteral("hunter2"),
                                 QStringLiteral("a@example.org"), QStringLiteral("A"), false, false);
    const QList<std::shared_ptr<NetworkMessage>> messages = {
        std::make_shared<SmtpServerOptionsChangedEvent>(smtp),
        std::make_shared<CreateUserRequest>(1, QStringLiteral("u"), QStringLiteral("hunter2"), UserProperties()),
        std::make_shared<SetUserPasswordRequest>(1, 5, QStringLiteral("hunter2"), QStringLiteral("hunter2")),
        std::make_shared<RenewWebApiAccessTokenResponse>(1, QByteArray("hunter2")),
        std::make_shared<SetVoIPDeviceTokenRequest>(1, QStringLiteral("hunter2")),
        std::make_shared<SetPushNotificationEncryptionKeyRequest>(1, QByteArray("hunter2")),
    };
    for (const auto& message : messages) {
        // Both the plain text and its hex are searched, since byte arrays print as hex in these
        // texts, as the call id rows show.
        EXPECT_FALSE(message->toString().contains(QLatin1String("hunter2"))) << message->toString().toStdString();
        EXPECT_FALSE(message->toString().contains(QLatin1String(QByteArray("hunter2").toHex())));
    }
}

// The settings events as sent carry no stored password; everything else is
// sent as stored.
TEST(AdministrationAndChangeMessagesTest, SettingsEventsAreSentWithoutPasswords)
{
    const SmtpServerOptions smtp(QStringLiteral("mail.example.org"), 25, QStringLiteral("u"), QStringLiteral("hunter2"),
                                 QStringLiteral("a@example.org"), QStringLiteral("A"), true, false);
    // withPasswordBlanked builds the event from the stored options, and passing it through toArgs
    // and fromArgs shows what a client would receive.
    const SmtpServerOptions sentSmtp = SmtpServerOptionsChangedEvent::fromArgs(
        SmtpServerOptionsChangedEvent::withPasswordBlanked(smtp).toArgs()).smtpServerOptions();
    EXPECT_TRUE(sentSmtp.password().isEmpty());
    EXPECT_EQ(sentSmtp.smtpServerHost(), smtp.smtpServerHost());
    EXPECT_EQ(sentSmtp.userName(), smtp.userName());
    // The protocol flag, built true here, survives the blanking.
    EXPECT_TRUE(sentSmtp.useSmtpsProtocol());

    const ServerSslOptions ssl(true, QStringLiteral("PEM"), QStringLiteral("KEY"), QStringLiteral("hunter2"));
    const ServerSslOptions sentSsl = ServerSslOptionsChangedEvent::fromArgs(
        ServerSslOptionsChangedEvent::withPasswordBlanked(ssl).toArgs()).serverSslOptions();
    EXPECT_TRUE(sentSsl.privateKeyPassword().isEmpty());
    EXPECT_EQ(sentSsl.caCertificatePrivateKey(), QStringLiteral("KEY"));
    EXPECT_TRUE(sentSsl.isUseCaCertificateForSsl());

    const DirectoryServerOptions& stored = DirectoryServerOptions::defaultOptions();
    // Built from the default options, so only the flags, the admin credentials and the sync
    // interval differ from them.
    const DirectoryServerOptions directory(true, stored.hostPort(), true, QStringLiteral("cn=admin"), QStringLiteral("hunter2"),
                                           stored.baseDnForUserAuth(), stored.attrNameForUserAuth(), true, 60000,
                                           stored.fieldMapping());
    const DirectoryServerOptions sentDirectory = DirectoryServerOptionsChangedEvent::fromArgs(
        DirectoryServerOptionsChangedEvent::withPasswordBlanked(directory).toArgs()).directoryServerOptions();
    EXPECT_TRUE(sentDirectory.adminPassword().isEmpty());
    EXPECT_EQ(sentDirectory.adminDn(), QStringLiteral("cn=admin"));
    EXPECT_EQ(sentDirectory.userSyncIntervalInMillis(), 60000);

    // Blanking default options keeps them null rather than producing non-null options with an
    // empty password.
    EXPECT_TRUE(SmtpServerOptionsChangedEvent::withPasswordBlanked(SmtpServerOptions()).smtpServerOptions().isNull());
}
