/*
 * Table-driven tests for the message and attachment permission watchers. Each TEST lists
 * WatcherCase rows: the requester, a factory built by watcherOf from the watcher's own constructor
 * arguments, the expected Permission, and an optional arrange step. The rows go to expectCases,
 * which asks both the watcher and its clone. Rows without an arrange step share one fixture
 * database, while each arranged row gets its own copy, so a denied right never reaches the next
 * row. Reasons are compared as exact text, so denied() with no argument expects the watcher to
 * give no reason at all.
 */
#include "PermissionFixture.h"

#include "engine/EngineUtil.h"
#include "permission_watchers/MessagePermissionWatchers.h"

#include <TestUtil.h>

#include <gtest/gtest.h>

namespace {

// Returns an arrange step that denies one basic public-room right. The right is captured by value,
// so the lambda stays valid after this call returns. Every row that uses it runs on a database of
// its own, so only that row sees the denial.
std::function<void(FixtureDatabase&)> basicPublicRoomRightDenied(RoomPermissions::Field right)
{
    return [right](FixtureDatabase& db) { db.setBasicPublicRoomRight(right, PermissionState::Denied); };
}

// Message types passed to watcherOf where a watcher's constructor takes the type of the message to
// create, or the type to change it into.
const TextMessageType kIssueType(TextMessageType::Issue);
const TextMessageType kMeetingType(TextMessageType::Meeting);
const TextMessageType kRegularType(TextMessageType::Regular);

// Exact reasons that the owner checks give to a requester who is not the author. Permission
// equality is case-sensitive on the reason, so any change in the watchers' wording must be matched
// here.
const QString kNotOwnerOfTextMessage = QStringLiteral("Requester is not the owner of this text message");
const QString kNotOwnerOfAttachment = QStringLiteral("The requester user is not the owner of this attachment");

} // namespace

TEST(MessagePermissionWatchersTest, CreateTextMessage)
{
    using namespace fixture;
    using W = CreateTextMessagePermissionWatcher;
    // The arguments are the room, whether the message goes into a discussion (true) or the main
    // thread (false), and an optional type. A meeting in a discussion is refused with a fixed
    // reason even for kAdmin. Denying the discussion right leaves the main thread open: with it
    // closed, the row for false is still granted.
    expectCases({
        {"a member, main thread", kMember, watcherOf<W>(kPublicRoom, false), granted()},
        {"a member, discussion", kMember, watcherOf<W>(kPublicRoom, true, kRegularType), granted()},
        {"not a member", kOutsider, watcherOf<W>(kPublicRoom, false), denied()},
        {"an issue without the right to create issues", kMember, watcherOf<W>(kPublicRoom, false, kIssueType), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canCreateIssues)},
        {"a meeting in a discussion, administrators too", kAdmin, watcherOf<W>(kPublicRoom, true, kMeetingType),
         denied("Creating meetings in discussion is forbidden")},
        {"a meeting without the right to send", kMember, watcherOf<W>(kPublicRoom, false, kMeetingType), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canSendTextMessagesInMainThread)},
        {"a discussion closed, the main thread open", kMember, watcherOf<W>(kPublicRoom, false), granted(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canSendTextMessagesInDiscussion)},
        {"a discussion closed", kMember, watcherOf<W>(kPublicRoom, true), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canSendTextMessagesInDiscussion)},
    });
}

TEST(MessagePermissionWatchersTest, UpdateTextMessage)
{
    using namespace fixture;
    using W = UpdateTextMessagePermissionWatcher;
    // The watcher takes the message and an optional new type. kMessage is kMember's main-thread
    // message and kComment sits in its discussion, so kModerator and kAdmin act on another user's
    // messages here. Keeping the same type is refused even for kAdmin. An author removed from the
    // room loses the right to edit, which shows that membership is checked at the time of the
    // request.
    expectCases({
        {"the author", kMember, watcherOf<W>(kMessage), granted()},
        {"a moderator", kModerator, watcherOf<W>(kMessage), granted()},
        {"an administrator", kAdmin, watcherOf<W>(kComment), granted()},
        {"unknown message", kMember, watcherOf<W>(kMissing), denied(EngineUtil::textMessageNotFoundText(kMissing))},
        {"the same type, administrators too", kAdmin, watcherOf<W>(kMessage, kRegularType),
         denied("Text message is already has the same text message type")},
        {"into an issue without the right", kMember, watcherOf<W>(kMessage, kIssueType), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canCreateIssues)},
        {"into a meeting in a discussion", kMember, watcherOf<W>(kComment, kMeetingType),
         denied("Creating meetings in discussion is forbidden")},
        {"another member", kMember2, watcherOf<W>(kMessage), denied(kNotOwnerOfTextMessage)},
        {"the author without the right to edit", kMember, watcherOf<W>(kComment), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canEditOrDeleteOwnTextMessagesInDiscussion)},
        {"the author who left the room", kMember, watcherOf<W>(kMessage), denied(),
         [](FixtureDatabase& db) { db.removeMember(kMember, kPublicRoom); }},
    });
}

// Checks a side effect besides the answer. An outsider asking to update kMessage is refused only
// with the not-owner reason, while the missing membership is logged rather than returned.
TEST(MessagePermissionWatchersTest, NonMemberIsLoggedByTheModeratorTest)
{
    using namespace fixture;
    FixtureDatabase db;
    // Created before the watcher, so its lifetime covers both the watcher's construction and the
    // permission() call.
    test_support::LogCapture log;
    // Built directly instead of through watcherOf, so that the log check can follow. The arguments
    // are in the same order watcherOf uses: watcher arguments, requester, engine, nullptr.
    const UpdateTextMessagePermissionWatcher watcher(kMessage, kOutsider, db.engine(), nullptr);
    EXPECT_EQ(watcher.permission(), denied(kNotOwnerOfTextMessage));
    // Exactly one matching log entry is expected, so the lookup of the outsider's membership must
    // not be logged again.
    EXPECT_EQ(log.messages().filter(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom)).size(), 1);
}

TEST(MessagePermissionWatchersTest, DeleteTextMessage)
{
    using namespace fixture;
    using W = DeleteTextMessagePermissionWatcher;
    // One arrange step is reused by two rows. expectCases still runs it on a separate fresh
    // database for each row. The pair shows that the discussion right affects only kComment, not
    // the main-thread kMessage.
    const auto closeDiscussionEdits =
        basicPublicRoomRightDenied(&RoomPermissions::m_canEditOrDeleteOwnTextMessagesInDiscussion);
    expectCases({
        {"the author", kMember, watcherOf<W>(kMessage), granted()},
        {"a moderator", kModerator, watcherOf<W>(kComment), granted()},
        {"unknown message", kMember, watcherOf<W>(kMissing), denied(EngineUtil::textMessageNotFoundText(kMissing))},
        {"another member", kMember2, watcherOf<W>(kMessage), denied(kNotOwnerOfTextMessage)},
        {"the author, discussion edits closed", kMember, watcherOf<W>(kComment), denied(), closeDiscussionEdits},
        {"the author, main thread still open", kMember, watcherOf<W>(kMessage), granted(), closeDiscussionEdits},
    });
}

TEST(MessagePermissionWatchersTest, SetIssueProperty)
{
    using namespace fixture;
    using W = SetIssuePropertyPermissionWatcher;
    // kIssue was written by kModerator and is assigned to kMember2. The author and the assignee
    // keep access even when the right over unrelated issues is denied; any other member needs that
    // right. Failed lookups are named in the reason: an unknown message, an unknown requester, and
    // a missing membership. A regular message gives "Issue expected".
    expectCases({
        {"the author of the issue", kModerator, watcherOf<W>(kIssue), granted()},
        {"an assignee", kMember2, watcherOf<W>(kIssue), granted()},
        {"any member with the right on unrelated issues", kMember, watcherOf<W>(kIssue), granted()},
        {"any member without it", kMember, watcherOf<W>(kIssue), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canChangePropertiesOfUnrelatedIssues)},
        {"an assignee without any right", kMember2, watcherOf<W>(kIssue), granted(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canChangePropertiesOfUnrelatedIssues)},
        {"unknown message", kMember, watcherOf<W>(kMissing), denied(EngineUtil::textMessageNotFoundText(kMissing))},
        {"unknown requester", kMissing, watcherOf<W>(kIssue), denied(EngineUtil::userNotFoundText(kMissing))},
        {"not a member", kOutsider, watcherOf<W>(kIssue),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom))},
        {"not an issue", kMember2, watcherOf<W>(kMessage), denied("Issue expected")},
    });
}

TEST(MessagePermissionWatchersTest, CreateIssuesAndMeetings)
{
    using namespace fixture;
    using Issues = CreateIssuesPermissionWatcher;
    using Meetings = CreateMeetingsPermissionWatcher;
    // Issues need only m_canCreateIssues. Meetings are refused in a discussion with a fixed
    // reason, and in the main thread they need m_canCreateMeetings.
    expectCases({
        {"issues: right granted", kMember, watcherOf<Issues>(kPublicRoom), granted()},
        {"issues: right denied", kMember, watcherOf<Issues>(kPublicRoom), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canCreateIssues)},
        {"meetings: main thread", kMember, watcherOf<Meetings>(kPublicRoom, false), granted()},
        {"meetings: discussion", kMember, watcherOf<Meetings>(kPublicRoom, true),
         denied("Creating meetings in discussion is forbidden")},
        {"meetings: right denied", kMember, watcherOf<Meetings>(kPublicRoom, false), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canCreateMeetings)},
    });
}

TEST(MessagePermissionWatchersTest, CreateAttachment)
{
    using namespace fixture;
    using New = CreateAttachmentWithNewTextMessagePermissionWatcher;
    using Existing = CreateAttachmentForExistingTextMessagePermissionWatcher;
    // New takes a room and the discussion flag; Existing takes a message id. The denied-right row
    // for New uses kPublicRoom because basicPublicRoomRightDenied touches only public-room rights.
    // For Existing, losing the edit right gives a specific reason, while losing the attach right
    // gives none.
    expectCases({
        {"new: a member", kMember, watcherOf<New>(kPrivateRoom, false), granted()},
        {"new: not a member", kOutsider, watcherOf<New>(kPrivateRoom, false),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPrivateRoom))},
        {"new: right denied", kMember, watcherOf<New>(kPublicRoom, false), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canSendFilesIntoRoomInMainThread)},
        {"existing: the author", kMember, watcherOf<Existing>(kMessage), granted()},
        {"existing: a moderator", kModerator, watcherOf<Existing>(kMessage), granted()},
        {"existing: unknown message", kMember, watcherOf<Existing>(kMissing),
         denied(EngineUtil::textMessageNotFoundText(kMissing))},
        {"existing: not a member", kOutsider, watcherOf<Existing>(kMessage),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom))},
        {"existing: another member", kMember2, watcherOf<Existing>(kMessage), denied(kNotOwnerOfTextMessage)},
        {"existing: the author who may not edit", kMember, watcherOf<Existing>(kMessage),
         denied("Since there is no permission to update a text message, there is no permission to add an attachment "
                "to it."),
         basicPublicRoomRightDenied(&RoomPermissions::m_canEditOrDeleteOwnTextMessagesInMainThread)},
        {"existing: the author who may not attach", kMember, watcherOf<Existing>(kMessage), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread)},
    });
}

TEST(MessagePermissionWatchersTest, UploadAttachment)
{
    using namespace fixture;
    using W = UploadAttachmentPermissionWatcher;
    // kAttachment belongs to the main-thread kMessage, and kCommentAttachment belongs to the
    // discussion kComment. Only the author, a moderator or an administrator is granted. Everyone
    // else, the outsider included, gets the not-owner reason rather than a membership one. The
    // author is refused only when both the attach right and the send-files right are denied in the
    // message's thread.
    expectCases({
        {"the author", kMember, watcherOf<W>(kAttachment), granted()},
        {"a moderator", kModerator, watcherOf<W>(kAttachment), granted()},
        {"an administrator", kAdmin, watcherOf<W>(kCommentAttachment), granted()},
        {"unknown attachment", kMember, watcherOf<W>(kMissing), denied(EngineUtil::attachmentNotFoundText(kMissing))},
        // Sending files into the room does not open another member's file.
        {"another member with the right to send files", kMember2, watcherOf<W>(kAttachment),
         denied(kNotOwnerOfAttachment)},
        {"another member of a private room", kMember2, watcherOf<W>(kPrivateAttachment), denied(kNotOwnerOfAttachment)},
        {"not a member", kOutsider, watcherOf<W>(kAttachment), denied(kNotOwnerOfAttachment)},
        {"the author with only the right to send files", kMember, watcherOf<W>(kAttachment), granted(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread)},
        {"the author with only the right to attach", kMember, watcherOf<W>(kCommentAttachment), granted(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canSendFilesIntoRoomInDiscussion)},
        {"the author with neither right", kMember, watcherOf<W>(kAttachment), denied(),
         [](FixtureDatabase& db) {
             // Both main-thread rights are denied in one step, because basicPublicRoomRightDenied
             // changes only a single right.
             db.setBasicPublicRoomRight(&RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
                                        PermissionState::Denied);
             db.setBasicPublicRoomRight(&RoomPermissions::m_canSendFilesIntoRoomInMainThread, PermissionState::Denied);
         }},
    });
}

TEST(MessagePermissionWatchersTest, DownloadRenameDeleteAndMoveAttachment)
{
    using namespace fixture;
    using Download = DownloadAttachmentPermissionWatcher;
    using Rename = RenameOrDeleteAttachmentPermissionWatcher;
    using Move = MoveAttachmentToAnotherTextMessagePermissionWatcher;
    // Download takes a list of attachment ids. An empty list is granted even to an outsider. The
    // first failing id decides the reason: kMissing comes before 998, so kMissing is reported. The
    // requester must be a member of every room involved; kModerator is not in kPrivateRoom. Move
    // takes an attachment and a target message, and its denials carry no reason.
    expectCases({
        {"download: no attachments", kOutsider, watcherOf<Download>(QList<qint64>()), granted()},
        {"download: one of the room", kMember2, watcherOf<Download>(kAttachment), granted()},
        {"download: several rooms", kMember2, watcherOf<Download>(QList<qint64>{kPrivateAttachment, kAttachment}),
         granted()},
        {"download: the first missing one", kMember, watcherOf<Download>(QList<qint64>{kAttachment, kMissing, 998}),
         denied(EngineUtil::attachmentNotFoundText(kMissing))},
        {"download: not a member", kModerator, watcherOf<Download>(QList<qint64>{kAttachment, kPrivateAttachment}),
         denied(EngineUtil::userToRoomRelationNotFoundText(kModerator, kPrivateRoom))},
        {"rename: the author", kMember, watcherOf<Rename>(kAttachment), granted()},
        {"rename: a moderator", kModerator, watcherOf<Rename>(kCommentAttachment), granted()},
        {"rename: unknown attachment", kMember, watcherOf<Rename>(kMissing),
         denied(EngineUtil::attachmentNotFoundText(kMissing))},
        {"rename: another member", kMember2, watcherOf<Rename>(kAttachment), denied(kNotOwnerOfAttachment)},
        {"rename: the author without the right", kMember, watcherOf<Rename>(kAttachment), denied(),
         basicPublicRoomRightDenied(&RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread)},
        {"move: the author into his comment", kMember, watcherOf<Move>(kAttachment, kComment), granted()},
        {"move: another member, reasons not passed on", kMember2, watcherOf<Move>(kAttachment, kComment), denied()},
        {"move: into an unknown message", kMember, watcherOf<Move>(kAttachment, kMissing), denied()},
    });
}
