// Broadcasts, commands, invitations, test mail, room message lists and plain
// video frames: one table of value-built messages with their wire width, the
// shortest list that still reads and their debug texts, then the edge cases
// of single classes.
#include "NetworkMessage.h"
#include "impl/MessageRegistry.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/SelfRegistrationMessages.h"
#include "messages/ServerOptionMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <QSize>

#include <functional>
#include <limits>
#include <memory>

using namespace client_server_protocol;

namespace {

// make returns a new heap message on every call, and the test owns it through a unique_ptr.
// valueCount and shortestReadable set the bounds of the truncation loop. refusal is replaced only
// for classes whose reader logs its own "Cannot read" line instead of the default text.
struct LateMessageRow {
    const char* label;
    std::function<NetworkMessage*()> make;
    qint64 valueCount;        // values toArgs writes
    qint64 shortestReadable;  // shorter lists are refused with "Wrong args:"
    QString text;             // the value form's debug text; empty: not compared
    const char* refusal = "Wrong args:"; // the record of a refused list
};

// The text every error-free response prints for its default error. It is joined into many expected
// texts below, so a change to ResponseError's debug form only has to be made here.
const QString kLateNoError = QStringLiteral("m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]");

// Reads through the registry entry for the type. An unknown type and a refused list both give
// nullptr, and callers treat the two the same way. The caller owns any message returned.
NetworkMessage* lateDecode(NetworkMessageType type, const ArgList& args)
{
    const MessageClassInfo* info = MessageRegistry::find(type);
    return info ? info->decode(args) : nullptr;
}

// Builds a QByteArray from a C string, which stops at the first zero byte, so the test data here
// holds no zero bytes.
QByteArray lateBytes(const char* text) { return QByteArray(text); }

// The table is built once on the first call and kept until the program ends. Each row's make still
// builds a fresh message every time it runs.
const QList<LateMessageRow>& lateMessageRows()
{
    // Rows have different minimum lengths. TypingStateBroadcast writes four values while editing,
    // but only three when its editing id is -1, so both of its rows read from three values. Rows
    // built with sample() leave their text empty, so only their counts and round trips are
    // checked.
    static const QList<LateMessageRow> rows = {
        {"checksum progress", [] { return new AttachmentChecksumCalculationProgressBroadcast(5, 100); }, 2, 2,
         "AttachmentChecksumCalculationProgressBroadcast[m_attachmentId=5, m_numberOfBytesDone=100]"},
        {"camera snapshot", [] { return new CameraSnapshotBroadcast(3, lateBytes("abc")); }, 2, 2,
         "CameraSnapshotBroadcast[m_userId=3, m_cameraSnapshotImageData.size()=3]"},
        {"typing, editing", [] { return new TypingStateBroadcast(7, 3, true, 12); }, 4, 3,
         "TypingStateBroadcast[m_userId=7, m_roomId=3, m_isTyping=true, m_editingTextMessageId=12]"},
        {"typing, not editing", [] { return new TypingStateBroadcast(7, 3, false, -1); }, 3, 3,
         "TypingStateBroadcast[m_userId=7, m_roomId=3, m_isTyping=false, m_editingTextMessageId=-1]"},
        {"screen sharing finished", [] { return new NotifyScreenSharingFinishedCommand(9); }, 1, 1,
         "NotifyScreenSharingFinishedCommand[m_roomId=9]"},
        {"remote input", [] { return new RemoteUserInputEvent(1, 2, 3, lateBytes("12345")); }, 4, 4,
         "RemoteUserInputEvent[m_roomId=1, m_masterUserId=2, m_slaveUserId=3, m_eventData=QByteArray[size=5]]"},
        {"transmit audio", [] { return new TransmitAudioFrameCommand(lateBytes("xy")); }, 1, 1,
         "TransmitAudioFrameCommand[m_serializedAudioFrame.size()=2]"},
        {"audio frame", [] { return new AudioFrameEvent(5, 2, lateBytes("abcd")); }, 3, 3,
         "AudioFrameEvent[m_senderUserId=5, m_audioChannelId=2, m_serializedAudioFrame.size()=4]"},
        {"svc confirmation", [] { return new SvcVideoFrameEventConfirmationCommand(10, 20); }, 2, 2,
         "SvcVideoFrameEventConfirmationCommand[m_svcVideoFrameEventId=10, m_clientUtcTimestampInMillis=20]"},
        {"send invite", [] { return new SendInviteRequest(4, 1, 2); }, 3, 3,
         "SendInviteRequest[requestId()=4, m_roomId=1, m_recipientUserId=2]"},
        {"send invite refused", [] { return new SendInviteResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2,
         {}},
        {"invite received", [] { return new InviteReceivedEvent(1, 2); }, 2, 2,
         "InviteReceivedEvent[m_roomId=1, m_senderUserId=2]"},
        {"accept invite", [] { return new AcceptInviteRequest(4, 1, 2); }, 3, 3,
         "AcceptInviteRequest[requestId()=4, m_roomId=1, m_senderUserId=2]"},
        {"accept invite refused", [] { return new AcceptInviteResponse(4, ResponseError(QStringLiteral("no"))); }, 2,
         2, {}},
        {"invite accepted", [] { return new InviteAcceptedEvent(1, 2); }, 2, 2,
         "InviteAcceptedEvent[m_roomId=1, m_recipientUserId=2]"},
        {"decline invite", [] { return new DeclineInviteRequest(4, 1, 2); }, 3, 3,
         "DeclineInviteRequest[requestId()=4, m_roomId=1, m_senderUserId=2]"},
        {"decline invite refused", [] { return new DeclineInviteResponse(4, ResponseError(QStringLiteral("no"))); },
         2, 2, {}},
        {"invite declined", [] { return new InviteDeclinedEvent(1, 2); }, 2, 2,
         "InviteDeclinedEvent[m_roomId=1, m_recipientUserId=2]"},
        {"self-registration options changed",
         [] { return new UserSelfRegistrationOptionsChangedEvent(UserSelfRegistrationOptions(true, false)); }, 1, 1,
         "UserSelfRegistrationOptionsChangedEvent[m_userSelfRegistrationOptions=UserSelfRegistrationOptions["
         "m_isUserSelfRegistrationEnabled=true, m_isEmailVerificationRequired=false]]"},
        {"test mail", [] { return new SendTestEmailRequest(4, QStringLiteral("a@example.org")); }, 2, 2,
         "SendTestEmailRequest[requestId()=4, m_recipientEmailAddress=a@example.org]"},
        {"test mail answer", [] { return new SendTestEmailResponse(4, QStringLiteral("refused")); }, 2, 2,
         "SendTestEmailResponse[m_requestId=4, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=], m_errorText=refused]"},
        {"messages in room",
         [] {
             // Two different message ids, so the debug text shows a map size of 2, and the map is
             // written as the sixth value.
             CommentCountByMessageId counts;
             counts.insert(10, 3);
             counts.insert(11, 4);
             // Six values are written even though the message and attachment sets are empty, and a
             // list must hold all six to be read.
             return new TextMessagesInRoomResponse(4, 1, 2, TextMessageSet(), AttachmentSet(), counts);
         },
         6, 6,
         "TextMessagesInRoomResponse[m_requestId=4, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=], m_roomId=1, m_parentMessageId=2, "
         "m_textMessages.size()=0, m_attachments.size()=0, m_commentCountByMessageId.size()=2]"},
        {"video frame sent", [] { return MessageRegistry::find(NetworkMessageType::TransmitVideoFrameRequest)->sample(); },
         2, 2, {}},
        {"video frame acknowledged", [] { return new TransmitVideoFrameResponse(4); }, 1, 1,
         "TransmitVideoFrameResponse[m_requestId=4, m_error=ResponseError[m_errorCode.name()=NoError, m_errorText=]]"},
        {"video frame relayed", [] { return MessageRegistry::find(NetworkMessageType::VideoFrameEvent)->sample(); }, 2,
         2, {}},
        // Self-registration.
        {"registration requirements", [] { return new UserSelfRegistrationRequirementsRequest(4); }, 1, 1,
         "UserSelfRegistrationRequirementsRequest[requestId()=4]"},
        {"registration requirements answer", [] { return new UserSelfRegistrationRequirementsResponse(4, true, false); },
         3, 3,
         "UserSelfRegistrationRequirementsResponse[m_requestId=4, " + kLateNoError
             + ", m_isUserSelfRegistrationEnabled=true, m_isEmailVerificationRequired=false]"},
        {"user name available", [] { return new IsUserNameAvailableRequest(4, QStringLiteral("bob")); }, 2, 2,
         "IsUserNameAvailableRequest[m_userName=bob]"},
        {"user name available answer", [] { return new IsUserNameAvailableResponse(4, true); }, 2, 2,
         "IsUserNameAvailableResponse[m_requestId=4, " + kLateNoError + ", m_isUserNameAvailable=true]"},
        {"send code",
         [] { return new SendEmailAddressVerificationCodeRequest(4, QStringLiteral("bob"), QStringLiteral("b@x.org")); },
         3, 3, "SendEmailAddressVerificationCodeRequest[requestId()=4, m_userName=bob, m_emailAddress=b@x.org]"},
        {"send code answer",
         [] {
             // TimedOut and the text "late" both appear in the debug form: the error by its name,
             // the text as given.
             return new SendEmailAddressVerificationCodeResponse(4, SendEmailAddressVerificationCodeError::TimedOut,
                                                                 QStringLiteral("late"));
         },
         3, 3,
         "SendEmailAddressVerificationCodeResponse[m_requestId=4, " + kLateNoError
             + ", m_sendEmailAddressVerificationCodeError.name()=TimedOut, m_errorString=late]"},
        {"check code",
         [] {
             // The debug text gives only the size of the verification code (6), never the code
             // itself.
             return new CheckEmailAddressVerificationCodeRequest(4, QStringLiteral("bob"), QStringLiteral("b@x.org"),
                                                                 QStringLiteral("123456"));
         },
         4, 4,
         "CheckEmailAddressVerificationCodeRequest[requestId()=4, m_userName=bob, m_emailAddress=b@x.org, "
         "m_verificationCode.size()=6]"},
        {"check code answer", [] { return new CheckEmailAddressVerificationCodeResponse(4, true); }, 2, 2,
         "CheckEmailAddressVerificationCodeResponse[m_requestId=4, " + kLateNoError + ", m_isVerificationCodeValid=true]"},
        {"self-registration",
         [] {
             // The debug text gives the password and the code only as their sizes, 10 and 6.
             return new UserSelfRegistrationRequest(4, QStringLiteral("bob"), QStringLiteral("secret1234"),
                                                    QStringLiteral("b@x.org"), QStringLiteral("123456"));
         },
         5, 5,
         "UserSelfRegistrationRequest[requestId()=4, m_userName=bob, m_password.size()=10, m_emailAddress=b@x.org, "
         "m_verificationCode.size()=6]"},
        {"self-registration answer",
         [] { return new UserSelfRegistrationResponse(4, UserSelfRegistrationError::InvalidPassword); }, 2, 2,
         "UserSelfRegistrationResponse[m_requestId=4, " + kLateNoError
             + ", m_userSelfRegistrationError.name()=InvalidPassword]"},
        // Password change, permissions and sessions.
        {"force password change", [] { return new ForceUserToChangeItsPasswordRequest(4, 5); }, 2, 2,
         "ForceUserToChangeItsPasswordRequest[m_userId=5]"},
        {"force password change answer",
         [] { return new ForceUserToChangeItsPasswordResponse(4, ResponseError(), 5, QStringLiteral("abcdefgh")); }, 4,
         4,
         "ForceUserToChangeItsPasswordResponse[m_requestId=4, " + kLateNoError
             + ", m_userId=5, m_newTemporaryPassword.length()=8]"},
        {"personal room permissions", [] { return new SetPersonalRoomPermissionsRequest(4, 5, 9, RoomPermissions()); },
         4, 4,
         "SetPersonalRoomPermissionsRequest[m_roomId=9, m_userId=5, m_personalRoomPermissions="
             + RoomPermissions().toString() + "]"},
        {"personal room permissions answer",
         [] { return new SetPersonalRoomPermissionsResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"personal global permissions",
         [] { return new SetPersonalGlobalPermissionsRequest(4, 5, GlobalPermissions()); }, 3, 3,
         "SetPersonalGlobalPermissionsRequest[m_userId=5, m_personalGlobalPermissions="
             + GlobalPermissions().toString() + "]"},
        {"personal global permissions answer",
         [] { return new SetPersonalGlobalPermissionsResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"specific room permissions", [] { return new SetSpecificRoomPermissionsRequest(4, 9, RoomPermissions()); }, 3,
         3,
         "SetSpecificRoomPermissionsRequest[m_roomId=9, m_specificRoomPermissions=" + RoomPermissions().toString()
             + "]"},
        {"specific room permissions answer",
         [] { return new SetSpecificRoomPermissionsResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"delete session", [] { return new DeleteUserSessionRequest(4, QByteArray("\x01\xab", 2)); }, 2, 2,
         "DeleteUserSessionRequest[requestId()=4, userSessionIdHash=01ab]", "Cannot read"},
        {"delete session answer", [] { return new DeleteUserSessionResponse(4, ResponseError(QStringLiteral("no"))); },
         2, 2, {}},
        {"session list", [] { return new UserSessionInfosRequest(4, 5); }, 2, 2,
         "UserSessionInfosRequest[isNull()=false, requestId()=4, m_userId=5]"},
        {"session list answer", [] { return new UserSessionInfosResponse(4, ResponseError(), 5, UserSessionInfos()); },
         4, 4, "UserSessionInfosResponse[m_requestId=4, " + kLateNoError + ", m_userId=5, m_userSessionInfos.size()=0]"},
        // Message attributes and crash reports.
        {"meeting time",
         [] { return new SetMeetingDateTimeDurationRequest(4, 12, DateTimeDuration(1700000000000, 3600000)); }, 3, 3,
         "SetMeetingDateTimeDurationRequest[requestId()=4, m_textMessageId=12, "
         "m_meetingDateTimeDuration.toDebugString()="
             + DateTimeDuration(1700000000000, 3600000).toDebugString() + "]"},
        {"meeting time answer",
         [] { return new SetMeetingDateTimeDurationResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"issue type", [] { return new SetIssueTypeRequest(4, 12, IssueType::fromInt(7)); }, 3, 3,
         "SetIssueTypeRequest[requestId()=4, m_textMessageId=12, m_issueType.name()=" + IssueType::fromInt(7).name()
             + "]"},
        {"issue type answer", [] { return new SetIssueTypeResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"issue status", [] { return new SetIssueStatusRequest(4, 12, IssueStatus::fromInt(7)); }, 3, 3, {}},
        {"issue status answer", [] { return new SetIssueStatusResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2,
         {}},
        {"priority", [] { return new SetTextMessagePriorityRequest(4, 12, TextMessagePriority::fromInt(5)); }, 3, 3, {}},
        {"priority answer",
         [] { return new SetTextMessagePriorityResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"message type", [] { return new SetTextMessageTypeRequest(4, 12, TextMessageType::fromInt(512)); }, 3, 3, {}},
        {"message type answer", [] { return new SetTextMessageTypeResponse(4, ResponseError(QStringLiteral("no"))); },
         2, 2, {}},
        {"reaction", [] { return new SetTextMessageUserReactionRequest(4, 12, QStringLiteral("+1")); }, 3, 3,
         "SetTextMessageUserReactionRequest[m_requestId=4, m_textMessageId=12, m_reactionUnicodeText=+1]",
         "Cannot read"},
        {"reaction answer",
         [] { return new SetTextMessageUserReactionResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"delete crash reports", [] { return new DeleteServerCrashReportsRequest(4); }, 1, 1,
         "DeleteServerCrashReportsRequest[requestId()=4]"},
        {"delete crash reports answer",
         [] { return new DeleteServerCrashReportsResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"crash reports", [] { return new ServerCrashReportsRequest(4, 3); }, 2, 2,
         "ServerCrashReportsRequest[requestId()=4, m_limit=3]"},
        {"crash reports answer",
         [] { return new ServerCrashReportsResponse(4, QStringList{QStringLiteral("a"), QStringLiteral("b")}); }, 2, 2,
         "ServerCrashReportsResponse[m_requestId=4, " + kLateNoError
             + ", error()=ResponseError[m_errorCode.name()=NoError, m_errorText=], m_crashReports.size()=2]"},
        // Import, history clearing and broadcast.
        {"import users",
         [] {
             // One active user who belongs to the single id set {3}. The expected text shows only
             // the number of users, so the password never appears in toString().
             const UserToImport user(QStringLiteral("bob"), QStringLiteral("secret"), UserStatus::Active, false,
                                     UserProperties(), FlatSet<qint64>{3}, FlatSet<qint64>());
             // The request writes its user list as one value after the request id, which is why
             // this row counts two values.
             return new ImportUsersRequest(4, UsersToImport({user}));
         },
         2, 2, "ImportUsersRequest[m_usersToImport.size()=1]"},
        {"import users answer", [] { return new ImportUsersResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2,
         {}},
        {"clear history by range", [] { return new ClearChatHistoryRequest(4, 9, TimeRange(100, 200)); }, 5, 5,
         "ClearChatHistoryRequest[m_roomId=9, m_topLevelTextMessageCreatedTimeRange=" + TimeRange(100, 200).toString()
             + "]"},
        {"clear history by age", [] { return new ClearChatHistoryRequest(4, 9, qint64(86400000)); }, 5, 5,
         "ClearChatHistoryRequest[m_roomId=9, m_topLevelTextMessageCreatedTimeRange=" + TimeRange().toString() + "]"},
        {"clear history answer", [] { return new ClearChatHistoryResponse(4, ResponseError(QStringLiteral("no"))); }, 2,
         2, {}},
        {"broadcast text",
         [] {
             // Recipients user ids 1 and 2, type Issue, Markdown markup, and 3 bytes of
             // properties. The debug text gives the properties only by their length.
             return new BroadcastTextMessageRequest(4, TextMessageBroadcastRecipients({1, 2}, false, {}, true),
                                                    TextMessageType::Issue, TextMarkupType::TextMarkdown,
                                                    QStringLiteral("hello"), QByteArray("abc"));
         },
         6, 6,
         "BroadcastTextMessageRequest[requestId()=4, m_recipients="
             + TextMessageBroadcastRecipients({1, 2}, false, {}, true).toString()
             + ", m_textMessageType.name()=Issue, m_textMarkupType.name()=TextMarkdown, m_text=hello, "
               "m_properties.length()=3]"},
        {"broadcast text answer",
         [] { return new BroadcastTextMessageResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        // Server options.
        {"self-registration options", [] { return new UserSelfRegistrationOptionsRequest(4); }, 1, 1,
         "UserSelfRegistrationOptionsRequest[requestId()=4]"},
        {"self-registration options answer",
         [] {
             // Both self-registration flags are true, so the third value written holds two set
             // flags.
             return new UserSelfRegistrationOptionsResponse(4, ResponseError(), UserSelfRegistrationOptions(true, true));
         },
         3, 3,
         "UserSelfRegistrationOptionsResponse[m_requestId=4, " + kLateNoError + ", m_userSelfRegistrationOptions="
             + UserSelfRegistrationOptions(true, true).toString() + "]"},
        {"set self-registration options",
         [] { return new SetUserSelfRegistrationOptionsRequest(4, UserSelfRegistrationOptions(true, false)); }, 2, 2,
         "SetUserSelfRegistrationOptionsRequest[requestId()=4, m_userSelfRegistrationOptions="
             + UserSelfRegistrationOptions(true, false).toString() + "]"},
        {"set self-registration options answer",
         [] { return new SetUserSelfRegistrationOptionsResponse(4, ResponseError(QStringLiteral("no"))); }, 2, 2, {}},
        {"smtp options", [] { return new SmtpServerOptionsRequest(4); }, 1, 1, {}},
        {"smtp options answer", [] { return SmtpServerOptionsResponse::sample().clone(); }, 3, 3, {}},
        {"set smtp options", [] { return SetSmtpServerOptionsRequest::sample().clone(); }, 2, 2, {}},
        {"set smtp options answer", [] { return new SetSmtpServerOptionsResponse(4, ResponseError()); }, 2, 2, {}},
        {"test push", [] { return new TestPushNotificationRequest(4, TestPushNotificationRequest::AllUsers); }, 2, 2,
         "TestPushNotificationRequest[isNull=false, requestId=4, target=AllUsers]"},
        {"test push answer", [] { return new TestPushNotificationResponse(4, ResponseError()); }, 2, 2, {}},
        {"push options", [] { return new PushNotificationOptionsRequest(4); }, 1, 1, {}},
        {"push options answer", [] { return PushNotificationOptionsResponse::sample().clone(); }, 3, 3, {}},
        {"set push options", [] { return SetPushNotificationOptionsRequest::sample().clone(); }, 2, 2, {}},
        {"set push options answer", [] { return new SetPushNotificationOptionsResponse(4, ResponseError()); }, 2, 2, {}},
        {"tls options", [] { return new ServerSslOptionsRequest(4); }, 1, 1, {}},
        {"tls options answer", [] { return ServerSslOptionsResponse::sample().clone(); }, 3, 3, {}},
        {"set tls options", [] { return SetServerSslOptionsRequest::sample().clone(); }, 3, 3, {}},
        {"set tls options answer", [] { return new SetServerSslOptionsResponse(4, ResponseError()); }, 2, 2, {}},
        {"directory options", [] { return new DirectoryServerOptionsRequest(4); }, 1, 1,
         "DirectoryServerOptionsRequest[requestId()=4]"},
        {"directory options answer", [] { return DirectoryServerOptionsResponse::sample().clone(); }, 3, 3, {}},
        {"set directory options",
         [] { return new SetDirectoryServerOptionsRequest(4, DirectoryServerOptions(), true); }, 3, 3,
         "SetDirectoryServerOptionsRequest[requestId()=4, m_directoryServerOptions=" + DirectoryServerOptions().toString()
             + ", m_changeAdminPassword=true]"},
        {"set directory options answer", [] { return new SetDirectoryServerOptionsResponse(4, ResponseError()); }, 2, 2,
         {}},
    };
    // A reference to the static is returned, so rows are never copied between tests.
    return rows;
}

} // namespace

// For each row, the test checks the debug text when one is given and the number of values written.
// It then checks that decoding toArgs gives the same bytes and text, and that the compressed byte
// form read by createFromByteArray has the same type and args.
TEST(LateMessageFamiliesTest, RoundTripTruncationAndTexts)
{
    for (const LateMessageRow& row : lateMessageRows()) {
        SCOPED_TRACE(row.label);
        // make() returns a new object, and the unique_ptr frees it at the end of each iteration.
        const std::unique_ptr<NetworkMessage> message(row.make());
        ASSERT_TRUE(message);
        ASSERT_FALSE(message->isNull());
        if (!row.text.isEmpty())
            EXPECT_EQ(message->toString(), row.text);

        const ArgList args = message->toArgs();
        EXPECT_EQ(args.size(), row.valueCount);
        // Decoding and then encoding again must give identical bytes, which checks every field at
        // once, including fields that toString leaves out.
        const std::unique_ptr<NetworkMessage> decoded(lateDecode(message->type(), args));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->toArgs().toByteArray(), args.toByteArray());
        EXPECT_EQ(decoded->toString(), message->toString());

        // toByteArray(true) produces the compressed form. createFromByteArray must find the type
        // in the bytes themselves, because no type is passed to it.
        const std::unique_ptr<NetworkMessage> fromBytes(NetworkMessage::createFromByteArray(message->toByteArray(true)));
        ASSERT_TRUE(fromBytes);
        EXPECT_EQ(fromBytes->type(), message->type());
        EXPECT_EQ(fromBytes->toArgs().toByteArray(), args.toByteArray());

        // Every shorter list: readable down to the row's shortest, refused below.
        ArgList prefix = args;
        // Drops one value from the end on each pass. For example, "typing, editing" writes 4
        // values with a shortest readable list of 3: the 3-value list must read, and the 2-, 1-
        // and 0-value lists must be refused and logged.
        while (prefix.size() > 0) {
            prefix.removeLast();
            SCOPED_TRACE(prefix.size());
            // A new capture for each length, so each refusal is looked for only in the log of its
            // own decode.
            test_support::LogCapture log;
            const std::unique_ptr<NetworkMessage> read(lateDecode(message->type(), prefix));
            if (prefix.size() >= row.shortestReadable) {
                EXPECT_TRUE(read);
            } else {
                EXPECT_FALSE(read);
                // If this check fails, the whole log is printed, joined with '|'.
                EXPECT_TRUE(log.contains(QString::fromLatin1(row.refusal))) << log.messages().join('|').toStdString();
            }
        }

        // A value of another type in place of the last one is refused.
        if (args.size() >= row.shortestReadable && args.size() > 0) {
            // Replaces the last value with a QSize, a kind no class reads, so decoding must fail.
            // Only the null result is checked; the capture collects whatever the refusal logs. An
            // empty list has no last value to replace and is skipped.
            ArgList mistyped = args;
            mistyped.removeLast();
            mistyped.append(QSize(1, 1)); // no class here carries a size
            test_support::LogCapture log;
            EXPECT_FALSE(std::unique_ptr<NetworkMessage>(lateDecode(message->type(), mistyped)));
        }
    }
}

// nullForm() gives the registry's null message. Most classes print "[Null]", but some print their
// fields with default values: request id 0, text message id -1, push target SenderOnly and issue
// type Task.
TEST(LateMessageFamiliesTest, NullFormTexts)
{
    const struct {
        NetworkMessageType::Value type;
        const char* text;
    } cases[] = {
        {NetworkMessageType::TypingStateBroadcast, "TypingStateBroadcast[Null]"},
        {NetworkMessageType::SendInviteResponse, "SendInviteResponse[Null]"},
        {NetworkMessageType::SendTestEmailRequest, "SendTestEmailRequest[requestId()=0, m_recipientEmailAddress=]"},
        {NetworkMessageType::TextMessagesInRoomResponse, "TextMessagesInRoomResponse[Null]"},
        {NetworkMessageType::UserSelfRegistrationOptionsChangedEvent, "UserSelfRegistrationOptionsChangedEvent[Null]"},
        {NetworkMessageType::IsUserNameAvailableRequest, "IsUserNameAvailableRequest[Null]"},
        {NetworkMessageType::UserSessionInfosRequest, "UserSessionInfosRequest[isNull()=true, requestId()=0, m_userId=0]"},
        {NetworkMessageType::SetPersonalRoomPermissionsRequest, "SetPersonalRoomPermissionsRequest[Null]"},
        {NetworkMessageType::SetTextMessageUserReactionRequest,
         "SetTextMessageUserReactionRequest[m_requestId=0, m_textMessageId=-1, m_reactionUnicodeText=]"},
        {NetworkMessageType::TestPushNotificationRequest,
         "TestPushNotificationRequest[isNull=true, requestId=0, target=SenderOnly]"},
        {NetworkMessageType::SmtpServerOptionsResponse, "SmtpServerOptionsResponse[Null]"},
        {NetworkMessageType::SetIssueTypeRequest,
         "SetIssueTypeRequest[requestId()=0, m_textMessageId=-1, m_issueType.name()=Task]"},
    };
    for (const auto& c : cases) {
        // find() is used without a check, so every type listed here must be registered.
        const std::unique_ptr<NetworkMessage> null(MessageRegistry::find(c.type)->nullForm());
        EXPECT_EQ(null->toString(), QString::fromLatin1(c.text));
    }
    // A default-constructed broadcast holds editing id 0, unlike the -1 given when a three-value
    // list is read.
    EXPECT_EQ(TypingStateBroadcast().editingTextMessageId(), 0);
}

// The optional fourth value. A three-value list reads with editing id -1 and writes back three
// values. An explicit -1 is also left out when writing. 0 counts as a real id and is written,
// giving four values. A string in the fourth place makes the whole broadcast null and logs one
// "Wrong args" line quoting the list.
TEST(LateMessageFamiliesTest, TypingStateKeepsItsForm)
{
    ArgList three;
    three.append(qint64(7));
    three.append(qint64(3));
    three.append(true);
    const TypingStateBroadcast read = TypingStateBroadcast::fromArgs(three);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.editingTextMessageId(), -1);
    EXPECT_EQ(read.toArgs().size(), 3);

    ArgList withMinusOne = three;
    withMinusOne.append(qint64(-1));
    EXPECT_EQ(TypingStateBroadcast::fromArgs(withMinusOne).toArgs().size(), 3);

    EXPECT_EQ(TypingStateBroadcast(7, 3, true, 0).toArgs().size(), 4);

    ArgList wrongFourth = three;
    wrongFourth.append(QStringLiteral("12"));
    test_support::LogCapture log;
    EXPECT_TRUE(TypingStateBroadcast::fromArgs(wrongFourth).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Wrong args: \"%1\"").arg(wrongFourth.toString())});
}

// Option bytes that cannot be read do not make the event null; only the options inside it are
// null.
TEST(LateMessageFamiliesTest, RefusedOptionsGiveNullOptionsInAMessage)
{
    ArgList args;
    args.append(QByteArray("\xff\xff not options", 14));
    test_support::LogCapture log;
    const UserSelfRegistrationOptionsChangedEvent event = UserSelfRegistrationOptionsChangedEvent::fromArgs(args);
    EXPECT_FALSE(event.isNull());
    EXPECT_TRUE(event.userSelfRegistrationOptions().isNull());
}

namespace {
// Builds the written form of comment counts as one byte array: a qint32 pair count first, then
// alternating qint64 message ids and qint32 counts. For example, {1, 10, 3} gives qint32 1, qint64
// 10 and qint32 3. The leading count can be set to disagree with the values that follow.
QByteArray lateCommentList(const QList<qint64>& values)
{
    ArgList list;
    if (!values.isEmpty())
        list.append(qint32(values.first()));
    for (qsizetype i = 1; i < values.size(); ++i) {
        if (i % 2 == 1)
            list.append(values[i]);
        else
            list.append(qint32(values[i]));
    }
    return list.toByteArray();
}
} // namespace

TEST(LateMessageFamiliesTest, CommentCountForm)
{
    CommentCountByMessageId counts;
    // The leading count says one pair, so only (10, 3) is read and the trailing 11 and 4 are
    // ignored.
    EXPECT_TRUE(commentCountsFromByteArray(lateCommentList({1, 10, 3, 11, 4}), &counts));
    EXPECT_EQ(counts, (CommentCountByMessageId{{10, 3}}));
    // A count of 2 with only one pair present fails.
    EXPECT_FALSE(commentCountsFromByteArray(lateCommentList({2, 10, 3}), &counts));
    // A negative pair count fails.
    EXPECT_FALSE(commentCountsFromByteArray(lateCommentList({-1}), &counts));
    // Empty bytes fail, which is why the empty sixth value below is refused.
    EXPECT_FALSE(commentCountsFromByteArray(QByteArray(), &counts));
    // Id 10 appears twice: the later count, 5, replaces the earlier 3.
    EXPECT_TRUE(commentCountsFromByteArray(lateCommentList({2, 10, 3, 10, 5}), &counts));
    EXPECT_EQ(counts, (CommentCountByMessageId{{10, 5}}));
    // A count of 0 succeeds and leaves counts empty even though it held {10: 5}, so the map is
    // cleared before reading rather than added to.
    EXPECT_TRUE(commentCountsFromByteArray(lateCommentList({0}), &counts));
    EXPECT_TRUE(counts.isEmpty());
    // Writing an empty map gives the same bytes as a list holding only the count 0.
    EXPECT_EQ(commentCountsToByteArray({}), lateCommentList({0}));

    // A response without comment counts writes [0]; an empty sixth value is refused.
    TextMessagesInRoomResponse response(4, 1, 2, TextMessageSet(), AttachmentSet(), {});
    // Index 5 is the sixth value, the serialized comment counts.
    ArgList args = response.toArgs();
    QByteArray sixth;
    ASSERT_TRUE(args.getByteArray(5, &sixth));
    EXPECT_EQ(sixth, lateCommentList({0}));
    args.removeLast();
    args.append(QByteArray());
    test_support::LogCapture log;
    EXPECT_TRUE(TextMessagesInRoomResponse::fromArgs(args).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
}

// TransmitVideoFrameResponse writes only its request id, and reading that single value gives the
// default ResponseError. SendTestEmailResponse writes its id and then its own error string, even
// when the string is empty.
TEST(LateMessageFamiliesTest, ResponsesWithoutErrorSlot)
{
    const TransmitVideoFrameResponse acknowledged(6);
    ArgList one;
    one.append(qint32(6));
    EXPECT_EQ(acknowledged.toArgs().toByteArray(), one.toByteArray());
    const TransmitVideoFrameResponse read = TransmitVideoFrameResponse::fromArgs(one);
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.error(), ResponseError());

    ArgList sent;
    sent.append(qint32(6));
    sent.append(QString());
    EXPECT_EQ(SendTestEmailResponse(6, QString()).toArgs().toByteArray(), sent.toByteArray());
}

TEST(LateMessageFamiliesTest, RegistrationErrorNumbers)
{
    // 7 and -1 are not registration error numbers. Reading either one gives UnspecifiedError and
    // logs one "Unhandled case" line, and writing it back stores 6, the number this class writes
    // for UnspecifiedError.
    for (const int number : {7, -1}) {
        ArgList args;
        args.append(qint32(4));
        args.append(qint8(number));
        test_support::LogCapture log;
        const UserSelfRegistrationResponse read = UserSelfRegistrationResponse::fromArgs(args);
        ASSERT_FALSE(read.isNull());
        EXPECT_EQ(read.userSelfRegistrationError(), UserSelfRegistrationError::UnspecifiedError);
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unhandled case: %1").arg(number)});
        qint8 written = 0;
        ASSERT_TRUE(read.toArgs().getInt8(1, &written));
        EXPECT_EQ(written, 6);
    }
    test_support::LogCapture log;
    // 9 is unknown and is logged. 7 maps to TimedOut and logs nothing, so the log holds exactly
    // one entry.
    EXPECT_EQ(SendEmailAddressVerificationCodeError::fromInt(9), SendEmailAddressVerificationCodeError::UnspecifiedError);
    EXPECT_EQ(SendEmailAddressVerificationCodeError::fromInt(7), SendEmailAddressVerificationCodeError::TimedOut);
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Unhandled case: 9")});

    // No error travels: an answer built with an error reads back without one.
    UserSelfRegistrationResponse withError(4, ResponseError(QStringLiteral("held locally")));
    EXPECT_EQ(UserSelfRegistrationResponse::fromArgs(withError.toArgs()).error(), ResponseError());
}

// An unreadable permission blob makes the whole request null. Option blobs tested elsewhere in
// this file only make their options null.
TEST(LateMessageFamiliesTest, PermissionAndSessionRefusals)
{
    ArgList badPermissions;
    badPermissions.append(qint32(4));
    badPermissions.append(qint64(9));
    badPermissions.append(QByteArray("\x05not a map", 10));
    {
        test_support::LogCapture log;
        EXPECT_TRUE(SetSpecificRoomPermissionsRequest::fromArgs(badPermissions).isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
    }
    // The null request keeps room id 0 and default RoomPermissions.
    const SetSpecificRoomPermissionsRequest null;
    EXPECT_EQ(null.roomId(), 0);
    EXPECT_EQ(null.specificRoomPermissions().toString(), RoomPermissions().toString());

    ArgList idOnly;
    idOnly.append(qint32(4));
    test_support::LogCapture log;
    // A missing session hash is reported only by the reader's own "Cannot read" line, which is why
    // that row's refusal text differs from the default.
    EXPECT_TRUE(DeleteUserSessionRequest::fromArgs(idOnly).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot read QByteArray by index 1")});

    // Personal room permissions: user before room on the wire.
    const ArgList args = SetPersonalRoomPermissionsRequest(4, 5, 9, RoomPermissions()).toArgs();
    // Index 0 is the request id. The constructor took user 5 and room 9, so reading indexes 1 and
    // 2 as 5 and 9 confirms the order in which they are written.
    qint64 first = 0;
    qint64 second = 0;
    ASSERT_TRUE(args.getInt64(1, &first));
    ASSERT_TRUE(args.getInt64(2, &second));
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 9);
}

namespace {
// The two values every attribute request starts with: request id 4 and a qint64 text message id.
// Callers append the attribute itself as the third value.
ArgList lateAttributeArgs(qint64 textMessageId)
{
    ArgList args;
    args.append(qint32(4));
    args.append(textMessageId);
    return args;
}
} // namespace

// Issue type 9 is not a known value. The request still reads, falls back to Task, and logs a
// single "Unexpected value:" line.
TEST(LateMessageFamiliesTest, AttributeRequestsReadTheirEnumerations)
{
    {
        ArgList args = lateAttributeArgs(12);
        args.append(qint8(9));
        test_support::LogCapture log;
        const SetIssueTypeRequest read = SetIssueTypeRequest::fromArgs(args);
        EXPECT_FALSE(read.isNull());
        EXPECT_EQ(read.issueType(), IssueType::Task);
        EXPECT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("Unexpected value:")));
    }
    {
        // Issue status 6 reads as Backlog without refusing the request.
        ArgList args = lateAttributeArgs(12);
        args.append(qint8(6));
        test_support::LogCapture log;
        EXPECT_EQ(SetIssueStatusRequest::fromArgs(args).issueStatus(), IssueStatus::Backlog);
    }
    {
        // The third value is read as a qint16; 256 does not fit in one byte and reads as Issue.
        ArgList args = lateAttributeArgs(12);
        args.append(qint16(256));
        EXPECT_EQ(SetTextMessageTypeRequest::fromArgs(args).textMessageType(), TextMessageType::Issue);
        // The message type is 16 bits wide, the other attributes one byte.
        qint16 wide = 0;
        EXPECT_TRUE(SetTextMessageTypeRequest(4, 12, TextMessageType::Issue).toArgs().getInt16(2, &wide));
        qint8 narrow = 0;
        EXPECT_TRUE(SetTextMessagePriorityRequest(4, 12, TextMessagePriority::fromInt(1)).toArgs().getInt8(2, &narrow));
    }
}

// An empty meeting value and a 15-byte value both make the request null, with text message id -1.
// Only the 15-byte case logs a "Wrong serializedForm.length()" line before the final "Wrong args"
// line quoting the list.
TEST(LateMessageFamiliesTest, MeetingValueMustBeSet)
{
    for (const int length : {0, 15}) {
        SCOPED_TRACE(length);
        ArgList args = lateAttributeArgs(12);
        args.append(QByteArray(length, 'x'));
        test_support::LogCapture log;
        const SetMeetingDateTimeDurationRequest read = SetMeetingDateTimeDurationRequest::fromArgs(args);
        EXPECT_TRUE(read.isNull());
        EXPECT_EQ(read.textMessageId(), -1);
        // last() is used because the 15-byte case logs two lines.
        EXPECT_EQ(log.messages().last(), QStringLiteral("Wrong args: \"%1\"").arg(args.toString()));
        EXPECT_EQ(log.contains(QStringLiteral("Wrong serializedForm.length()")), length == 15);
    }
    // A null meeting value is written empty, which reading refuses.
    const ArgList written = SetMeetingDateTimeDurationRequest(4, 12, DateTimeDuration()).toArgs();
    // The buffer starts non-empty, so finding it empty proves getByteArray overwrote it.
    QByteArray bytes("not empty");
    ASSERT_TRUE(written.getByteArray(2, &bytes));
    EXPECT_TRUE(bytes.isEmpty());
    test_support::LogCapture log;
    EXPECT_TRUE(SetMeetingDateTimeDurationRequest::fromArgs(written).isNull());
}

// With only two values, the missing reaction is reported by a single reader line naming QString
// and index 2, with no "Wrong args" line after it.
TEST(LateMessageFamiliesTest, ReactionRefusalLogsReaderText)
{
    test_support::LogCapture log;
    EXPECT_TRUE(SetTextMessageUserReactionRequest::fromArgs(lateAttributeArgs(12)).isNull());
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Cannot read QString by index 2")});
}

// A ClearChatHistoryRequest holds either a minimum age or a created-time range. With now =
// 1700000000000 and age 86400000, the local range becomes begin 0 and end 1700000000000 - 86400000
// = 1699913600000.
TEST(LateMessageFamiliesTest, ClearChatHistoryRange)
{
    constexpr qint64 now = 1700000000000;
    const ClearChatHistoryRequest byAge(4, 9, qint64(86400000));
    // A request by age writes the request id, the room id, the age, and then a range of begin 0
    // and end 0.
    ArgList expected;
    expected.append(qint32(4));
    expected.append(qint64(9));
    expected.append(qint64(86400000));
    expected.append(qint64(0));
    expected.append(qint64(0));
    EXPECT_EQ(byAge.toArgs().toByteArray(), expected.toByteArray());
    const ClearChatHistoryRequest readByAge = ClearChatHistoryRequest::fromArgs(expected);
    EXPECT_EQ(readByAge.topLevelTextMessageMinAgeInMillis(), 86400000);
    EXPECT_TRUE(readByAge.topLevelTextMessageCreatedTimeRange().isNull());
    const TimeRange range = readByAge.toLocalTimeTopLevelTextMessageCreatedTimeRange(now);
    EXPECT_EQ(range.begin(), 0);
    EXPECT_EQ(range.end(), now - 86400000);
    // An age beyond now clears nothing.
    const TimeRange beyond = ClearChatHistoryRequest(4, 9, now + 1).toLocalTimeTopLevelTextMessageCreatedTimeRange(now);
    EXPECT_FALSE(beyond.isNull());
    EXPECT_EQ(beyond.begin(), 0);
    EXPECT_EQ(beyond.end(), 0);

    // Age -1 with (0, 0) on the wire is the range (0, 0), kept unchanged.
    ArgList zeroRange = expected;
    // Three removals at index 2 drop the age, begin and end, leaving only the request id and the
    // room id.
    zeroRange.remove(2);
    zeroRange.remove(2);
    zeroRange.remove(2);
    zeroRange.append(qint64(-1));
    zeroRange.append(qint64(0));
    zeroRange.append(qint64(0));
    // Age -1 means no age is given, so the (0, 0) range on the wire is used exactly as read.
    const TimeRange kept = ClearChatHistoryRequest::fromArgs(zeroRange).toLocalTimeTopLevelTextMessageCreatedTimeRange(now);
    EXPECT_FALSE(kept.isNull());
    EXPECT_EQ(kept.end(), 0);

    {
        test_support::LogCapture log;
        // With no age and a null range, computing the range fails and logs "No source of truth".
        // Reading the written form back still gives a range that is not null.
        const ClearChatHistoryRequest nothing(4, 9, TimeRange());
        EXPECT_TRUE(nothing.toLocalTimeTopLevelTextMessageCreatedTimeRange(now).isNull());
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("No source of truth")});
        EXPECT_FALSE(ClearChatHistoryRequest::fromArgs(nothing.toArgs()).topLevelTextMessageCreatedTimeRange().isNull());
    }
    {
        test_support::LogCapture log;
        // An age of 5 and a range at once is refused as two sources, with its own log line.
        const ClearChatHistoryRequest both(4, 9, qint64(5), TimeRange(1, 2));
        EXPECT_TRUE(both.toLocalTimeTopLevelTextMessageCreatedTimeRange(now).isNull());
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Two different sources of truth")});
    }
    // The default-constructed request also gives a null range; its log is not checked.
    EXPECT_TRUE(ClearChatHistoryRequest().toLocalTimeTopLevelTextMessageCreatedTimeRange(now).isNull());

    // A negative age other than -1 is refused, here and when computing.
    ArgList negative = zeroRange;
    // The same three removals, then the smallest qint64 as the age, with a zero range.
    negative.remove(2);
    negative.remove(2);
    negative.remove(2);
    negative.append(std::numeric_limits<qint64>::min());
    negative.append(qint64(0));
    negative.append(qint64(0));
    test_support::LogCapture log;
    EXPECT_TRUE(ClearChatHistoryRequest::fromArgs(negative).isNull());
    // Age -2 passed to the constructor is refused only when the range is computed. log.contains
    // proves that at least one of the two refusals wrote the "Invalid" line.
    EXPECT_TRUE(ClearChatHistoryRequest(4, 9, qint64(-2)).toLocalTimeTopLevelTextMessageCreatedTimeRange(now).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Invalid topLevelTextMessageMinAgeInMillis:")));
}

// Unreadable recipient bytes, type 7 and markup 9 do not refuse the broadcast. The type falls back
// to Regular, the markup to TextPlain and the recipients to null.
TEST(LateMessageFamiliesTest, BroadcastAndImportContentRules)
{
    ArgList args;
    args.append(qint32(4));
    args.append(QByteArray("\x01garbage", 8));
    args.append(qint16(7));
    args.append(qint8(9));
    args.append(QStringLiteral("hi"));
    args.append(QByteArray());
    test_support::LogCapture log;
    const BroadcastTextMessageRequest read = BroadcastTextMessageRequest::fromArgs(args);
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.textMessageType(), TextMessageType::Regular);
    EXPECT_EQ(read.textMarkupType(), TextMarkupType::TextPlain);
    EXPECT_TRUE(read.recipients().isNull());

    ArgList importArgs;
    importArgs.append(qint32(4));
    importArgs.append(QStringLiteral("not bytes"));
    // A string where the user bytes belong refuses the request, and the refused request holds an
    // empty user list.
    const ImportUsersRequest refused = ImportUsersRequest::fromArgs(importArgs);
    EXPECT_TRUE(refused.isNull());
    EXPECT_TRUE(refused.usersToImport().isEmpty());
    // Even with no users, the debug text must not contain the word "secret".
    EXPECT_FALSE(ImportUsersRequest(4, {}).toString().contains(QStringLiteral("secret")));
}

// Option bytes that cannot be read leave the request readable with null options. Only a value of
// the wrong kind, such as a string for push options or a missing flag for directory options,
// refuses the request.
TEST(LateMessageFamiliesTest, OptionBytesNeverRefuseAMessage)
{
    ArgList badSmtp;
    badSmtp.append(qint32(4));
    badSmtp.append(QByteArray("\x7fnot options", 12));
    {
        test_support::LogCapture log;
        const SetSmtpServerOptionsRequest read = SetSmtpServerOptionsRequest::fromArgs(badSmtp);
        EXPECT_FALSE(read.isNull());
        EXPECT_TRUE(read.smtpServerOptions().isNull());
    }
    ArgList stringPush;
    stringPush.append(qint32(4));
    stringPush.append(QStringLiteral("options"));
    {
        test_support::LogCapture log;
        EXPECT_TRUE(SetPushNotificationOptionsRequest::fromArgs(stringPush).isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
    }

    ArgList target;
    target.append(qint32(4));
    target.append(qint32(7));
    // Target 7 is not a known target. It is kept as the raw number 7 and printed as Unknown.
    const TestPushNotificationRequest unknown = TestPushNotificationRequest::fromArgs(target);
    EXPECT_FALSE(unknown.isNull());
    EXPECT_EQ(int(unknown.target()), 7);
    EXPECT_TRUE(unknown.toString().contains(QStringLiteral("target=Unknown")));

    ArgList three;
    three.append(qint32(9));
    three.append(qint32(1));
    three.append(qint32(2));
    // Values after the request id are ignored: the request reads with id 9 despite the two extra
    // numbers.
    const PushNotificationOptionsRequest extra = PushNotificationOptionsRequest::fromArgs(three);
    EXPECT_FALSE(extra.isNull());
    EXPECT_EQ(extra.requestId(), 9);

    // Null options: push options come back not null and disabled; directory
    // options travel as empty bytes and stay null; TLS options come back not null.
    const PushNotificationOptionsResponse push(4, ResponseError(), PushNotificationOptions());
    EXPECT_FALSE(PushNotificationOptionsResponse::fromArgs(push.toArgs()).pushNotificationOptions().isNull());
    const DirectoryServerOptionsResponse directory(4, ResponseError(), DirectoryServerOptions());
    QByteArray directoryBytes("x");
    ASSERT_TRUE(directory.toArgs().getByteArray(2, &directoryBytes));
    EXPECT_TRUE(directoryBytes.isEmpty());
    EXPECT_TRUE(DirectoryServerOptionsResponse::fromArgs(directory.toArgs()).directoryServerOptions().isNull());
    const ServerSslOptionsResponse tls(4, ResponseError(), ServerSslOptions());
    EXPECT_FALSE(ServerSslOptionsResponse::fromArgs(tls.toArgs()).serverSslOptions().isNull());

    ArgList noFlag;
    noFlag.append(qint32(4));
    noFlag.append(QByteArray());
    test_support::LogCapture log;
    // With the change-admin-password flag missing, the request is null, its options are null and
    // the flag reads false.
    const SetDirectoryServerOptionsRequest refused = SetDirectoryServerOptionsRequest::fromArgs(noFlag);
    EXPECT_TRUE(refused.isNull());
    EXPECT_TRUE(refused.directoryServerOptions().isNull());
    EXPECT_FALSE(refused.changeAdminPassword());
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong args:")));
}

// A refused list that carries a password or a verification code logs only how
// many values it held: the "Wrong args:" record must not spill the secret.
TEST(LateMessageFamiliesTest, RefusedListsWithSecretsLogNoSecret)
{
    // Used as the password, the code and the temporary password below; the log must never contain
    // it.
    const QString secret = QStringLiteral("hunter2secret");
    struct Case {
        const char* label;
        NetworkMessageType type;
        std::function<void(ArgList&)> fill;
    };
    // Each list breaks at a different place. The first lacks its fifth value, the second has a
    // qint32 where the user name belongs, and the third has a qint32 where the user id belongs.
    // Each list also holds the secret, so each failure must keep it out of the log.
    const QList<Case> cases = {
        {"registration without its code", NetworkMessageType::UserSelfRegistrationRequest,
         [&](ArgList& a) {
             a.append(qint32(4));
             a.append(QStringLiteral("bob"));
             a.append(secret);
             a.append(QStringLiteral("b@x.org"));
         }},
        {"code check with a mistyped name", NetworkMessageType::CheckEmailAddressVerificationCodeRequest,
         [&](ArgList& a) {
             a.append(qint32(4));
             a.append(qint32(1));
             a.append(QStringLiteral("b@x.org"));
             a.append(secret);
         }},
        {"new temporary password with a mistyped user id",
         NetworkMessageType::ForceUserToChangeItsPasswordResponse,
         [&](ArgList& a) {
             a.append(qint32(4));
             a.append(QByteArray());
             a.append(qint32(5));
             a.append(secret);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ArgList args;
        c.fill(args);
        test_support::LogCapture log;
        // Each list must be refused with exactly one line. That line starts with "Wrong args:" and
        // shows "(hidden" where the values would be, so the secret never appears.
        const std::unique_ptr<NetworkMessage> read(lateDecode(c.type, args));
        EXPECT_FALSE(read);
        ASSERT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().first().startsWith(QStringLiteral("Wrong args:")));
        EXPECT_TRUE(log.contains(QStringLiteral("(hidden")));
        EXPECT_FALSE(log.contains(secret));
    }
}
