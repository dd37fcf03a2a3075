// Which rule the permission checker applies to each type, and with which
// values of the message: every family of rules, the rules of their own, and
// the refusal of types that a client has no business sending.
#include "ProcessorTestDatabase.h"

#include "TestUtil.h"
#include "engine/Engine.h"
#include "messages/AttachmentTransferMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/ImportClearHistoryAndBroadcastMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/SelfRegistrationMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "network_message_processor_impl/PermissionChecker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

namespace csp = client_server_protocol;
using network_message_processor_impl::PermissionChecker;
using namespace test_db;

using MessageMaker = std::function<std::shared_ptr<csp::NetworkMessage>()>;

// Returns a factory rather than a message: the constructor arguments are captured by value and the
// message is built only when checkCases calls the factory, so one table can hold rows of many
// message types under the single MessageMaker type.
template <typename M, typename... Args>
MessageMaker make(Args... args)
{
    // Each call builds a new message from the stored copies of the arguments, so calling the same
    // maker twice gives two separate objects.
    return [=] { return std::make_shared<M>(args...); };
}

// One row of a rule table: a label for failure traces, how to build the message, the user id that
// sends it, and whether checkPermission is expected to grant it.
struct RuleCase {
    // Many rows share a label, for example "append chunk" twice; the trace also prints the message
    // text, and that tells such rows apart.
    const char* what;
    MessageMaker message;
    qint64 requester;
    bool isGranted;
};

// gtest builds a new fixture for each test, so every test gets its own ProcessorTestDatabase, and
// rights changed with setBasicPublicRoomRight in one test never reach another.
class PermissionCheckerTest : public ::testing::Test {
protected:
    // Builds a new PermissionChecker for the requester on this test's engine at every call, so
    // nothing carries over from an earlier check. The whole Permission is returned so tests can
    // compare denial reasons as well as isGranted.
    Permission check(const csp::NetworkMessage& message, qint64 requester) const
    {
        return PermissionChecker(requester, m_db.engine()).checkPermission(message);
    }

    // Rows run in table order. EXPECT_EQ is non-fatal, so one failing row is reported and the
    // remaining rows still run.
    void checkCases(const std::vector<RuleCase>& cases) const
    {
        for (const RuleCase& c : cases) {
            // The message is built once so that the trace and the check both see the same object.
            const auto message = c.message();
            // Any failure in this iteration is reported together with the row's label and the
            // message's toString.
            SCOPED_TRACE(std::string(c.what) + ": " + message->toString().toStdString());
            EXPECT_EQ(check(*message, c.requester).isGranted(), c.isGranted);
        }
    }

    ProcessorTestDatabase m_db;
};

// Types granted to every user, and types that need an administrator whose status is active:
// kSuspendedAdmin is refused ServerHealthRequest even though it holds the administrator flag.
TEST_F(PermissionCheckerTest, GrantedOutrightAndAdministratorTypes)
{
    // SendInviteRequest from kOutsider is granted at this level, so whatever limits invitations is
    // not decided by this check.
    checkCases({
        {"granted to anyone", make<csp::LogoutRequest>(1), kOutsider, true},
        {"granted to anyone", make<csp::UsersToRoomsChartRequest>(1, QByteArray()), kOutsider, true},
        {"invitations pass here", make<csp::SendInviteRequest>(1, kPublicRoom, kMember), kOutsider, true},
        {"administrator", make<csp::ServerHealthRequest>(1), kAdmin, true},
        {"not an administrator", make<csp::ServerHealthRequest>(1), kMember, false},
        {"suspended administrator", make<csp::ServerHealthRequest>(1), kSuspendedAdmin, false},
        {"administrator", make<csp::ServerCrashReportsRequest>(1, 5), kAdmin, true},
        {"not an administrator", make<csp::CreateUserRequest>(1, QStringLiteral("x"), QStringLiteral("p"),
                                                             UserProperties()),
         kMember, false},
    });
}

// Rules where the checker reads ids out of the message (attachment, room, user, text message) and
// decides by the requester's relation to what they name, so the same type is granted to one
// requester and refused to another.
TEST_F(PermissionCheckerTest, WatcherRulesTakeTheirValuesFromTheMessage)
{
    // AttachmentsRequest shows that a set is judged as a whole: {kAttachment} is granted to
    // kModerator, but adding kPrivateAttachment, whose room kModerator may not read, refuses the
    // entire request.
    checkCases({
        // Upload: the author of the attachment's message, not another member.
        {"append chunk", make<csp::AppendAttachmentChunkRequest>(1, kAttachment, 0, QByteArray("x")), kMember, true},
        {"append chunk", make<csp::AppendAttachmentChunkRequest>(1, kAttachment, 0, QByteArray("x")), kMember2, false},
        {"set checksum", make<csp::SetAttachmentFileChecksumRequest>(1, kAttachment, QByteArray(20, 'c')), kMember2,
         false},
        {"set thumbnail", make<csp::SetAttachmentThumbnailRequest>(1, kAttachment, QByteArray("png")), kMember, true},
        {"set thumbnail", make<csp::SetAttachmentThumbnailRequest>(1, kAttachment, QByteArray("png")), kMember2,
         false},
        // Download: members of the attachment's room.
        {"chunk", make<csp::AttachmentChunkRequest>(1, kPrivateAttachment, 0, 10), kMember2, true},
        {"chunk", make<csp::AttachmentChunkRequest>(1, kPrivateAttachment, 0, 10), kModerator, false},
        {"thumbnail", make<csp::AttachmentThumbnailRequest>(1, kPrivateAttachment), kModerator, false},
        {"attachments", make<csp::AttachmentsRequest>(1, FlatSet<qint64>{kAttachment}), kModerator, true},
        {"attachments", make<csp::AttachmentsRequest>(1, FlatSet<qint64>{kAttachment, kPrivateAttachment}),
         kModerator, false},
        // Reading a room.
        {"typing", make<csp::TypingStateBroadcast>(kMember, kPublicRoom, true, 0), kMember, true},
        {"typing", make<csp::TypingStateBroadcast>(kMember, kPublicRoom, true, 0), kOutsider, false},
        {"latest", make<csp::LatestTextMessagesInRoomRequest>(1, kPrivateRoom, 0, 10), kMember2, true},
        {"latest", make<csp::LatestTextMessagesInRoomRequest>(1, kPrivateRoom, 0, 10), kModerator, false},
        {"attachment pages", make<csp::AttachmentPagesRequest>(1, kPrivateRoom, 10), kModerator, false},
        // Users.
        {"password", make<csp::SetUserPasswordRequest>(1, kMember, QStringLiteral("a"), QStringLiteral("b")), kMember,
         true},
        {"password", make<csp::SetUserPasswordRequest>(1, kMember, QStringLiteral("a"), QStringLiteral("b")), kMember2,
         false},
        {"profile", make<csp::SetUserProfileFieldsRequest>(1, kMember, UserProperties()), kMember2, false},
        {"admin role", make<csp::SetUserAdminRoleRequest>(1, kMember, true), kAdmin, true},
        {"admin role", make<csp::SetUserAdminRoleRequest>(1, kMember, true), kMember, false},
        {"status", make<csp::SetUserStatusRequest>(1, kMember, UserStatus::Suspended), kAdmin, true},
        {"status", make<csp::SetUserStatusRequest>(1, kMember, UserStatus::Suspended), kMember2, false},
        // Rooms.
        {"delete room", make<csp::DeleteRoomRequest>(1, kPublicRoom), kMember, false},
        {"rename room", make<csp::RenamePublicRoomRequest>(1, kPublicRoom, QStringLiteral("n")), kModerator, true},
        {"rename room", make<csp::RenamePublicRoomRequest>(1, kPublicRoom, QStringLiteral("n")), kMember, false},
        {"personal rights: the room decides", make<csp::SetPersonalRoomPermissionsRequest>(1, kOutsider, kPublicRoom,
                                                                                          RoomPermissions()),
         kModerator, true},
        {"personal rights: the room decides", make<csp::SetPersonalRoomPermissionsRequest>(1, kModerator, kEmptyRoom,
                                                                                          RoomPermissions()),
         kMember, false},
        {"pin", make<csp::SetRoomPinnedRequest>(1, kPrivateRoom, true), kMember2, true},
        {"pin", make<csp::SetRoomPinnedRequest>(1, kPrivateRoom, true), kOutsider, false},
        {"rename attachment", make<csp::RenameAttachmentRequest>(1, kAttachment, QStringLiteral("f")), kMember, true},
        {"delete attachment", make<csp::DeleteAttachmentRequest>(1, kAttachment), kMember2, false},
        {"moderator", make<csp::SetPublicRoomModeratorRequest>(1, kPublicRoom, kMember, true), kAdmin, true},
        {"moderator", make<csp::SetPublicRoomModeratorRequest>(1, kPublicRoom, kMember, true), kMember2, false},
        {"delete message", make<csp::DeleteTextMessageRequest>(1, kOldMessage), kMember, true},
        {"delete message", make<csp::DeleteTextMessageRequest>(1, kOldMessage), kMember2, false},
        {"call", make<csp::StartCallRequest>(1, QByteArray("c"), kPublicRoom, kMember2), kOutsider, false},
        {"add member", make<csp::AddUserToPublicRoomRequest>(1, kOutsider, kPublicRoom), kMember2, false},
        {"remove member", make<csp::RemoveUserFromPublicRoomRequest>(1, kMember2, kPublicRoom), kModerator, true},
        {"remove member", make<csp::RemoveUserFromPublicRoomRequest>(1, kMember2, kPublicRoom), kMember, false},
        {"nudge", make<csp::SendNudgeRequest>(1, kPrivateRoom, FlatSet<qint64>{kMember}), kModerator, false},
        {"issue property", make<csp::SetIssueTypeRequest>(1, kOldMessage, IssueType()), kMember2, false},
        {"type change", make<csp::SetTextMessageTypeRequest>(1, kOldMessage, TextMessageType::Issue), kMember, true},
        {"type change", make<csp::SetTextMessageTypeRequest>(1, kOldMessage, TextMessageType::Issue), kMember2, false},
        {"clone", make<csp::ClonePublicRoomRequest>(1, kPublicRoom, QStringLiteral("c")), kOutsider, false},
        {"move attachment", make<csp::MoveAttachmentToAnotherTextMessageRequest>(1, kAttachment, kOldComment),
         kMember2, false},
    });
}

// Listing, file-information and reaction requests for kPrivateRoom pass for kMember2 and are
// refused to kOutsider and kModerator.
TEST_F(PermissionCheckerTest, ReadingRightsGuardTheListingsOfARoom)
{
    // Listings, file information and reactions need the right to read the
    // room; the upload right guards the thumbnail.
    checkCases({
        {"pages", make<csp::TextMessagePagesRequest>(1, kPrivateRoom, 10), kMember2, true},
        {"pages", make<csp::TextMessagePagesRequest>(1, kPrivateRoom, 10), kOutsider, false},
        {"id map", make<csp::TextMessageIdToLastModifiedRequest>(1, kPrivateRoom, EntityIdRange(0, 100)), kOutsider,
         false},
        {"attachment id map", make<csp::AttachmentIdToLastModifiedRequest>(1, kPrivateRoom, EntityIdRange(0, 100)),
         kModerator, false},
        {"file info", make<csp::AttachmentFileInfoRequest>(1, kPrivateAttachment), kMember2, true},
        {"file info", make<csp::AttachmentFileInfoRequest>(1, kPrivateAttachment), kModerator, false},
        {"reaction", make<csp::SetTextMessageUserReactionRequest>(1, kPrivateMessage, QStringLiteral(":)")), kMember2,
         true},
        {"reaction", make<csp::SetTextMessageUserReactionRequest>(1, kPrivateMessage, QStringLiteral(":)")),
         kModerator, false},
    });
    // When the id named in the message does not exist, the denial is not a bare refusal: its
    // reason gives the entity kind and the id exactly as it was sent.
    EXPECT_EQ(check(csp::AttachmentFileInfoRequest(1, kMissing), kMember),
              Permission::denied(QStringLiteral("Attachment not found by attachmentId=999.")));
    EXPECT_EQ(check(csp::SetTextMessageUserReactionRequest(1, kMissing, QStringLiteral(":)")), kMember),
              Permission::denied(QStringLiteral("TextMessage not found by textMessageId=999.")));
}

// Adding a file to a message depends on who the requester is: the author, the room's moderator or
// an active administrator. The message's age and whether it has text do not change the outcome.
TEST_F(PermissionCheckerTest, OnlyTheAuthorAModeratorOrAnActiveAdministratorAddsFilesToAMessage)
{
    // A message with text, added just before the check, for the "just sent" rows.
    const qint64 fresh = m_db.addFreshMessage(kMember, kPublicRoom, QStringLiteral("just now"));
    // A message with empty text, so messages that hold only files are shown to be judged like the
    // others.
    const qint64 filesOnly = m_db.addFreshMessage(kMember, kPublicRoom, QString());
    // Room and message vary per call; the file name and size stay the same in every case, so only
    // the message and the requester differ between rows.
    const auto attach = [](qint64 roomId, qint64 textMessageId) {
        return csp::CreateAttachmentRequest(1, roomId, textMessageId, QStringLiteral("f"), 10);
    };
    // Rows hold a plain message id because every request in this table goes to kPublicRoom.
    struct Case {
        const char* what;
        qint64 textMessageId;
        qint64 requester;
        bool granted;
    };
    // fresh and filesOnly are only known once the test is running, so they appear here as plain
    // values.
    const Case cases[] = {
        {"the author, old message with text", kOldMessage, kMember, true},
        {"the author, message just sent", fresh, kMember, true},
        {"the author, message without text", filesOnly, kMember, true},
        {"another member, old message with text", kOldMessage, kMember2, false},
        {"another member, message just sent", fresh, kMember2, false},
        {"another member, message without text", filesOnly, kMember2, false},
        {"the room's moderator, message just sent", fresh, kModerator, true},
        {"the room's moderator, message without text", filesOnly, kModerator, true},
        {"an active administrator, message without text", filesOnly, kAdmin, true},
        {"an outsider, message just sent", fresh, kOutsider, false},
    };
    // SCOPED_TRACE names the case, so a failing row says which author/message pairing went wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(check(attach(kPublicRoom, c.textMessageId), c.requester).isGranted(), c.granted);
    }

    // -1: the requester's own newest message in the room, which is the one
    // the handler attaches to; somebody who wrote nothing there has none.
    EXPECT_TRUE(check(attach(kPublicRoom, -1), kMember).isGranted());
    // For kMember2 the newest-own-message lookup finds nothing, so the request is refused, and the
    // reason shows -1 as sent instead of an id it resolved to.
    EXPECT_EQ(check(attach(kPublicRoom, -1), kMember2),
              Permission::denied(QStringLiteral("TextMessage not found by textMessageId=-1.")));
    // A moderator gets the same denial in a room with no messages: moderator rights cannot supply
    // a message to attach to.
    EXPECT_EQ(check(attach(kEmptyRoom, -1), kModerator),
              Permission::denied(QStringLiteral("TextMessage not found by textMessageId=-1.")));
    // An explicit id that exists nowhere is refused by lookup before any rule about the author is
    // applied.
    EXPECT_EQ(check(attach(kPublicRoom, kMissing), kMember),
              Permission::denied(QStringLiteral("TextMessage not found by textMessageId=999.")));
}

// With the basic right to send files into the main thread denied, a main-thread message with empty
// text counts as a file message and is refused, while the same message with text passes.
TEST_F(PermissionCheckerTest, MessageWithoutTextNeedsTheRightToSendFiles)
{
    // Takes a pointer to a RoomPermissions member and changes only that one basic right of
    // kPublicRoom, in this test's database only.
    m_db.setBasicPublicRoomRight(&RoomPermissions::m_canSendFilesIntoRoomInMainThread, PermissionState::Denied);
    // Here parentId 0 is used for a main-thread message and kOldMessage for a reply; everything
    // else stays fixed.
    const auto create = [](const QString& text, qint64 parentId) {
        return csp::CreateTextMessageRequest(1, kPublicRoom, parentId, TextMessageType::Regular,
                                             TextMarkupType::TextPlain, text, QByteArray());
    };
    // Empty text and parentId 0: the denied file right applies, so the request is refused.
    EXPECT_FALSE(check(create(QString(), 0), kMember).isGranted());
    EXPECT_TRUE(check(create(QStringLiteral("hello"), 0), kMember).isGranted());
    // A reply is judged by the rights of discussions.
    EXPECT_TRUE(check(create(QString(), kOldMessage), kMember).isGranted());
    // Having text does not get kOutsider past the room's other rules.
    EXPECT_FALSE(check(create(QStringLiteral("hello"), 0), kOutsider).isGranted());
}

// UpdateTextMessageRequest always carries a type; keeping the same type is judged as a plain edit,
// while a different type is judged as a type change.
TEST_F(PermissionCheckerTest, UpdateIsJudgedWithOrWithoutATypeChange)
{
    // Only the message id and the type vary; the text and markup are the same in every call.
    const auto update = [](qint64 textMessageId, TextMessageType type) {
        return csp::UpdateTextMessageRequest(1, textMessageId, type, TextMarkupType::TextPlain,
                                             QStringLiteral("edited"), QByteArray());
    };
    // Before any right is changed, the author may keep the type or switch it to Issue.
    EXPECT_TRUE(check(update(kOldMessage, TextMessageType::Regular), kMember).isGranted());
    EXPECT_TRUE(check(update(kOldMessage, TextMessageType::Issue), kMember).isGranted());
    // Only the type-change form refuses issues where they may not be created.
    m_db.setBasicPublicRoomRight(&RoomPermissions::m_canCreateIssues, PermissionState::Denied);
    EXPECT_TRUE(check(update(kOldMessage, TextMessageType::Regular), kMember).isGranted());
    // With m_canCreateIssues denied, switching to Issue is refused, while the plain edit on the
    // line above still passes.
    EXPECT_FALSE(check(update(kOldMessage, TextMessageType::Issue), kMember).isGranted());
    // Editing stays limited to the author: kMember2 is refused even without a type change.
    EXPECT_FALSE(check(update(kOldMessage, TextMessageType::Regular), kMember2).isGranted());
    // A missing message is refused with a reason naming the id, just as other lookups are.
    EXPECT_EQ(check(update(kMissing, TextMessageType::Regular), kMember),
              Permission::denied(QStringLiteral("TextMessage not found by textMessageId=999.")));
}

// Users may always list their own sessions; listing another user's sessions needs the
// administrator flag.
TEST_F(PermissionCheckerTest, SessionListsOfOthersOnlyForAdministrators)
{
    EXPECT_TRUE(check(csp::UserSessionInfosRequest(1, kMember), kMember).isGranted());
    EXPECT_TRUE(check(csp::UserSessionInfosRequest(1, kMember), kAdmin).isGranted());
    // The administrator flag alone counts here, not the status.
    EXPECT_TRUE(check(csp::UserSessionInfosRequest(1, kMember), kSuspendedAdmin).isGranted());
    // This refusal carries no reason; it equals Permission::denied() with no argument.
    EXPECT_EQ(check(csp::UserSessionInfosRequest(1, kMember), kMember2), Permission::denied());
}

// A type the server sends to clients, such as LoginResponse, is refused with a reason built from
// the message's own toString, and a warning is logged.
TEST_F(PermissionCheckerTest, MessagesAClientShouldNotSendAreRefusedByName)
{
    // Its field values only need to form a valid message; what matters is that its type is one a
    // client should never send.
    const csp::LoginResponse response(4, LoginResponseStatus::Success, QByteArray(32, 's'), kMember, false);
    // Captures log output while this object is in scope, so the warning written by the checker can
    // be checked.
    test_support::LogCapture log;
    const Permission permission = check(response, kMember);
    // The expected reason is built from response.toString(), so it follows the message's fields
    // exactly.
    EXPECT_EQ(permission,
              Permission::denied(QStringLiteral("PermissionManager: Unexpected NetworkMessage: ") + response.toString()));
    // The check looks for the type name in the log text, not the whole message.
    EXPECT_TRUE(log.contains(QStringLiteral("Unexpected NetworkMessage: LoginResponse")));
    // Pre-log-in requests never reach the checker; when they do, they are refused.
    EXPECT_FALSE(check(csp::PingRequest(1, 5, 6), kMember).isGranted());
    // Not every pre-log-in type is refused: IsUserNameAvailableRequest is granted, while
    // PingRequest is not.
    EXPECT_TRUE(check(csp::IsUserNameAvailableRequest(1, QStringLiteral("x")), kMember).isGranted());
}

} // namespace
