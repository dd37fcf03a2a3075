/*
 * Tests how the engines cascade deletions and updates across tasks, attachments, messages,
 * memberships, rooms and users, and how they refuse bad input. Each test builds data through the
 * fixture helpers, drains the setup events with takeEvents, and performs one operation. It then
 * compares the exact ordered list of announced events and checks what remains in storage. Some
 * tests write through the DAO directly to plant data the engines would refuse, such as parent
 * loops. In the addTextMessage calls, the arguments read as message id, author, room, then an
 * optional parent id and creation time.
 */
#include "EngineFixture.h"

#include "attachment/AttachmentSet.h"
#include "engine/AttachmentDownloadTaskEngine.h"
#include "engine/AttachmentEngine.h"
#include "engine/AttachmentUploadTaskEngine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "engine/UserSessionSnapshotEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "misc/DataLayerException.h"
#include "misc/TimeRange.h"
#include "room/RoomSet.h"
#include "session/UserSessionSnapshot.h"
#include "storage_api/Storage.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserSessionSnapshotDao.h"
#include "storage_impl/StorageImpl.h"
#include "user/UserPictureProperties.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "room/UserToRoomRelationSet.h"
#include "text_message/TextMessageSet.h"

#include <TestUtil.h>

namespace {

// Builds an Active upload task whose path is never created on disk; the cascades only need a task
// row tied to an attachment id.
AttachmentUploadTask uploadTask(qint64 attachmentId)
{
    return AttachmentUploadTask(attachmentId, QStringLiteral("/tmp/up%1").arg(attachmentId),
                                AttachmentUploadTaskState::Active);
}

// The download counterpart, also Active and without a file on disk.
AttachmentDownloadTask downloadTask(qint64 attachmentId)
{
    return AttachmentDownloadTask(attachmentId, QStringLiteral("/tmp/down%1").arg(attachmentId),
                                  AttachmentDownloadTaskState::Active);
}

} // namespace

class CascadeTest : public EngineFixture {};

TEST_F(CascadeTest, DeletingAUserRemovesEverythingThatRefersToItInForeignKeyOrder)
{
    addUser(1);
    addUser(2);
    addUser(3, true);
    addPublicRoom(10, {1, 2});
    // The private room's id is assigned by the engine, so it is looked up by its two members.
    m_engine->roomEngine()->createPrivateRoom(1, 2);
    const qint64 privateRoomId = m_engine->roomEngine()->getPrivateRoomByUserIds(1, 2).roomId();

    const TextMessage own = addTextMessage(1, 1, 10);
    // Message 2 is user 2's comment under user 1's message 1, so it and its attachment 12 must go
    // with user 1.
    const TextMessage foreignComment = addTextMessage(2, 2, 10, 1);
    const TextMessage othersTopLevel = addTextMessage(3, 2, 10);
    // User 1's comment under user 2's top-level message 3 goes, while message 3 itself stays.
    addTextMessage(4, 1, 10, 3);
    const TextMessage inPrivateRoom = addTextMessage(5, 2, privateRoomId);
    addAttachment(11, own);
    addAttachment(12, foreignComment);
    addAttachment(15, inPrivateRoom);
    m_engine->attachmentUploadTaskEngine()->createAttachmentUploadTask(uploadTask(11));
    m_engine->attachmentUploadTaskEngine()->createAttachmentUploadTask(uploadTask(12));
    m_engine->attachmentDownloadTaskEngine()->createAttachmentDownloadTask(downloadTask(11));
    m_engine->attachmentDownloadTaskEngine()->createAttachmentDownloadTask(downloadTask(15));
    m_engine->userPictureEngine()->setUserPicture(1, QByteArray("x"), UserPictureProperties());
    m_engine->userSessionSnapshotEngine()->saveUserSessionSnapshot(
        UserSessionSnapshot(QByteArray("session-1"), 1, UserSessionSnapshotProperties(), 5));
    takeEvents();

    // The cascade spans several engines; any thrown exception fails the test at once.
    ASSERT_NO_THROW(m_engine->userEngine()->deleteUser(1));

    const QString p = QString::number(privateRoomId);
    // Expected order: first the tasks of the attachments about to be deleted, then the private
    // room's two memberships and the room itself with attachment 15. Next come user 1's membership
    // of room 10 and the picture, and last the user, with attachments 11 and 12. User 3 shares no
    // room with user 1, yet is in the user event's notify list.
    EXPECT_EQ(takeEvents(),
              QStringList({
                  "AttachmentUploadTaskDeletedEngineEvent 11",
                  "AttachmentUploadTaskDeletedEngineEvent 12",
                  "AttachmentDownloadTaskDeletedEngineEvent 11",
                  "AttachmentDownloadTaskDeletedEngineEvent 15",
                  "UserToRoomRelationDeletedEngineEvent[m_userId=1, m_roomId=" + p + ", m_usersToNotify={1,2}]",
                  "UserToRoomRelationDeletedEngineEvent[m_userId=2, m_roomId=" + p + ", m_usersToNotify={1,2}]",
                  "RoomDeletedEngineEvent[m_roomId=" + p
                      + ", m_deletedAttachmentIds.size()=1, m_usersToNotify={1,2}] {15}",
                  "UserToRoomRelationDeletedEngineEvent[m_userId=1, m_roomId=10, m_usersToNotify={1,2}]",
                  "UserPictureDeletedEngineEvent[m_userId=1]",
                  "UserDeletedEngineEvent[m_userId=1, m_deletedAttachmentIds.size()=2, m_usersToNotify={1,2,3}] "
                  "{11,12}",
              }));
    EXPECT_TRUE(m_engine->userEngine()->getUserByUserId(1).isNull());
    // The other user's comment under the deleted user's message went too;
    // that user's own top-level message stays.
    EXPECT_TRUE(m_engine->textMessageEngine()->getTextMessageByTextMessageId(2).isNull());
    EXPECT_FALSE(m_engine->textMessageEngine()->getTextMessageByTextMessageId(othersTopLevel.textMessageId()).isNull());
    EXPECT_TRUE(m_engine->textMessageEngine()->getDiscussionTextMessageIds(3).isEmpty());
    EXPECT_TRUE(m_engine->attachmentEngine()->getAttachmentByAttachmentId(12).isNull());
    // This is read through the DAO because the engine's only bulk reader,
    // takeAllUserSessionSnapshots, would also delete.
    EXPECT_TRUE(m_storage->userSessionSnapshotDao()->selectAllUserSessionSnapshots().isEmpty());
    EXPECT_EQ(m_engine->userToRoomRelationEngine()->getUserIdsByRoomId(10), QList<qint64>({2}));
}

TEST_F(CascadeTest, DeletingATopLevelMessageDeletesItsCommentsFirstEachWithItsAttachments)
{
    addUser(1);
    addUser(2);
    addPublicRoom(10, {1, 2});
    const TextMessage top = addTextMessage(1, 1, 10);
    const TextMessage comment1 = addTextMessage(2, 2, 10, 1);
    addTextMessage(3, 1, 10, 1);
    addTextMessage(4, 1, 10);
    addAttachment(21, top);
    addAttachment(22, comment1);
    m_engine->attachmentUploadTaskEngine()->createAttachmentUploadTask(uploadTask(22));
    takeEvents();

    ASSERT_NO_THROW(m_engine->textMessageEngine()->deleteTextMessage(1));

    // Comments go first in id order, each preceded by its attachments' events, and the top-level
    // message's attachment precedes the message; message 4 is untouched. The upload task of
    // attachment 22 goes without an event of its own in this list.
    EXPECT_EQ(takeEvents(), QStringList({
                                "AttachmentDeletedEngineEvent 22",
                                "TextMessageDeletedEngineEvent 2",
                                "TextMessageDeletedEngineEvent 3",
                                "AttachmentDeletedEngineEvent 21",
                                "TextMessageDeletedEngineEvent 1",
                            }));
    EXPECT_TRUE(m_engine->attachmentUploadTaskEngine()->getAllAttachmentUploadTasks().isEmpty());
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageCount(), 1);
}

TEST_F(CascadeTest, DeletingARoomAnnouncesMembershipsAndTasksButNoMessages)
{
    addUser(1);
    addUser(2);
    addUser(3);
    addPublicRoom(10, {1, 2, 3});
    addPublicRoom(20, {1});
    const TextMessage top = addTextMessage(1, 1, 10);
    const TextMessage comment = addTextMessage(2, 2, 10, 1);
    const TextMessage elsewhere = addTextMessage(3, 1, 20);
    addAttachment(31, top);
    addAttachment(32, comment);
    addAttachment(33, elsewhere);
    m_engine->attachmentDownloadTaskEngine()->createAttachmentDownloadTask(downloadTask(32));
    takeEvents();

    ASSERT_NO_THROW(m_engine->roomEngine()->deleteRoom(10));

    // Deleting a room announces the task and every membership with the full member list, then one
    // room event listing attachments 31 and 32. Messages are removed without per-message events,
    // while message 3 and attachment 33 in room 20 stay.
    EXPECT_EQ(takeEvents(),
              QStringList({
                  "AttachmentDownloadTaskDeletedEngineEvent 32",
                  "UserToRoomRelationDeletedEngineEvent[m_userId=1, m_roomId=10, m_usersToNotify={1,2,3}]",
                  "UserToRoomRelationDeletedEngineEvent[m_userId=2, m_roomId=10, m_usersToNotify={1,2,3}]",
                  "UserToRoomRelationDeletedEngineEvent[m_userId=3, m_roomId=10, m_usersToNotify={1,2,3}]",
                  "RoomDeletedEngineEvent[m_roomId=10, m_deletedAttachmentIds.size()=2, m_usersToNotify={1,2,3}] "
                  "{31,32}",
              }));
    EXPECT_TRUE(m_engine->roomEngine()->getRoomByRoomId(10).isNull());
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageCount(), 1);
    EXPECT_EQ(m_engine->attachmentEngine()->getAttachmentCount(), 1);

    test_support::LogCapture log;
    // A second deletion finds no room, logs that and emits nothing.
    m_engine->roomEngine()->deleteRoom(10);
    EXPECT_TRUE(takeEvents().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Room not found by roomId=10.")));
}

TEST_F(CascadeTest, ClearingHistoryChoosesTopLevelMessagesByTheirOwnCreationTime)
{
    addUser(1);
    addUser(2);
    addPublicRoom(10, {1, 2});
    // Range [100, 400): message 1 and 3 lie inside, message 2 (between them
    // by id) was created before the range and stays with its discussion.
    const TextMessage first = addTextMessage(1, 1, 10, 0, 200);
    addTextMessage(2, 2, 10, 0, 50);
    addTextMessage(3, 1, 10, 0, 300);
    // Comment 4, created at 1000 outside the range, goes with its top-level message 1 together
    // with its attachment 41.
    const TextMessage lateComment = addTextMessage(4, 2, 10, 1, 1000);
    // Message 5, created at 250, lies in the range but is a comment under message 2, so it stays;
    // only top-level creation times count.
    addTextMessage(5, 1, 10, 2, 250);
    // Created exactly at the range end of 400, which the half-open range excludes, so message 6
    // stays.
    addTextMessage(6, 1, 10, 0, 400);
    addAttachment(41, lateComment);
    addAttachment(42, first);
    m_engine->attachmentUploadTaskEngine()->createAttachmentUploadTask(uploadTask(41));
    takeEvents();

    ASSERT_NO_THROW(m_engine->roomEngine()->clearChatHistory(10, TimeRange(100, 400)));

    // Clearing emits the upload task event and then one room-level event listing both deleted
    // attachments, with no per-message events.
    EXPECT_EQ(takeEvents(),
              QStringList({
                  "AttachmentUploadTaskDeletedEngineEvent 41",
                  "ChatHistoryClearedEngineEvent[m_roomId=10, m_deletedAttachmentIds.size()=2, "
                  "m_usersToNotify={1,2}] {41,42}",
              }));
    QList<qint64> remaining = m_engine->textMessageEngine()->getTextMessageIdToLastModifiedByRoomId(10).keys();
    EXPECT_EQ(remaining, QList<qint64>({2, 5, 6}));
    EXPECT_EQ(m_engine->attachmentEngine()->getAttachmentCount(), 0);

    // Nothing in range: no write, no event.
    m_engine->roomEngine()->clearChatHistory(10, TimeRange());
    m_engine->roomEngine()->clearChatHistory(10, TimeRange(5000, 6000));
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(CascadeTest, MergingAListCreatesUpdatesAndReCreatesWithOneEventEach)
{
    addUser(1);
    addPublicRoom(10, {1});
    addPublicRoom(20, {1});
    const TextMessage b = addTextMessage(2, 1, 10);
    addTextMessage(3, 1, 10);
    // Message 1 is new, message 2 is passed back as stored, and message 3 comes back in room 20.
    const TextMessage a(1, 1, 10, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("a"),
                        TextMessageProperties(), 5, 5);
    const TextMessage cMoved(3, 1, 20, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("c"),
                             TextMessageProperties(), 5, 5);
    takeEvents();

    m_engine->textMessageEngine()->createOrUpdateTextMessages({a, b, cMoved});
    // The moved message 3 is deleted first, then one created event covers both new ids {1,3}, and
    // message 2 gets an update event even though it is unchanged.
    EXPECT_EQ(takeEvents(), QStringList({
                                "TextMessageDeletedEngineEvent 3",
                                "TextMessagesCreatedEngineEvent {1,3} merged",
                                "TextMessagesUpdatedEngineEvent {2} {2}",
                            }));
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageByTextMessageId(3).roomId(), 20);

    // The same new id twice: created by the first entry, updated by the second.
    TextMessage second(7, 1, 10, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("v2"),
                       TextMessageProperties(), 5, 6);
    const TextMessage first(7, 1, 10, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("v1"),
                            TextMessageProperties(), 5, 5);
    // Records the old text of each update event, to show that the second entry sees the first one
    // as stored.
    QList<QString> texts;
    QObject::connect(m_engine, &Engine::engineEvent, m_engine, [&texts](const EngineEvent& event) {
        if (event.type() == EngineEvent::Type::TextMessagesUpdated)
            texts << static_cast<const TextMessagesUpdatedEngineEvent&>(event).oldTextMessages().at(0).text();
    });
    m_engine->textMessageEngine()->createOrUpdateTextMessages({first, second});
    EXPECT_EQ(takeEvents(), QStringList({
                                "TextMessagesCreatedEngineEvent {7} merged",
                                "TextMessagesUpdatedEngineEvent {7} {7}",
                            }));
    // Exactly one update happened, and its old message is v1.
    EXPECT_EQ(texts, QList<QString>({QStringLiteral("v1")}));

    // An empty list emits nothing.
    m_engine->textMessageEngine()->createOrUpdateTextMessages({});
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(CascadeTest, FailedPreconditionsChangeNothingAndEmitNothing)
{
    addUser(1);
    addPublicRoom(10, {1});
    const TextMessage top = addTextMessage(1, 1, 10);
    addTextMessage(2, 1, 10, 1);
    const Attachment attachment = addAttachment(51, top);
    const TextMessage other = addTextMessage(3, 1, 10);
    takeEvents();
    test_support::LogCapture log;

    // A room whose second member does not exist.
    const Room room(30, RoomType::Public, QStringLiteral("r"), RoomProperties(), 1, 1);
    // Member 9 does not exist, so the whole room is refused, including the membership of existing
    // user 1.
    m_engine->roomEngine()->createRoom(room, UserToRoomRelationSet({UserToRoomRelation(1, 30, {}),
                                                                    UserToRoomRelation(9, 30, {})}));
    EXPECT_TRUE(m_engine->roomEngine()->getRoomByRoomId(30).isNull());
    EXPECT_TRUE(m_engine->userToRoomRelationEngine()->getUserToRoomRelation(1, 30).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong UserToRoomRelation: user not found by userId: 9")));

    // Moving a message with a discussion into a room that does not exist:
    // refused before anything is deleted.
    const TextMessage moved(1, 1, 99, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("m"),
                            TextMessageProperties(), 5, 5);
    ASSERT_NO_THROW(m_engine->textMessageEngine()->updateTextMessage(moved));
    ASSERT_NO_THROW(m_engine->textMessageEngine()->createOrUpdateTextMessages({moved}));
    // Both the single update and the batch refuse the move before touching message 1's comment or
    // attachment.
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageCount(), 3);
    EXPECT_FALSE(m_engine->attachmentEngine()->getAttachmentByAttachmentId(51).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Room not found by roomId=99.")));

    // An attachment update that would re-home it is refused.
    const Attachment rehomed(51, other.textMessageId(), 10, AttachmentState::Initial, QStringLiteral("f"), 1,
                             QByteArray(), AttachmentProperties(), 1, 2);
    // This copy points attachment 51 at message 3 instead of 1; the stored attachment keeps
    // message 1.
    m_engine->attachmentEngine()->updateAttachment(rehomed);
    EXPECT_EQ(m_engine->attachmentEngine()->getAttachmentByAttachmentId(51).textMessageId(), 1);

    // Tasks for a missing attachment, a second task for one attachment.
    m_engine->attachmentUploadTaskEngine()->createAttachmentUploadTask(uploadTask(77));
    EXPECT_TRUE(takeEvents().isEmpty());
    m_engine->attachmentUploadTaskEngine()->createAttachmentUploadTask(uploadTask(51));
    // Drains the created event of the first task, so the duplicate is judged on the log alone.
    takeEvents();
    m_engine->attachmentUploadTaskEngine()->createAttachmentUploadTask(uploadTask(51));
    EXPECT_TRUE(log.contains(QStringLiteral("AttachmentUploadTask is already created for this attachment:")));

    // Id 42 names nothing stored in these calls; each delete must emit nothing.
    m_engine->userEngine()->deleteUser(42);
    m_engine->textMessageEngine()->deleteTextMessage(42);
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(1, 42);
    EXPECT_TRUE(takeEvents().isEmpty());

    // A moved message whose new room exists is re-created: the stored one
    // goes with its discussion first.
    addPublicRoom(20, {1});
    const TextMessage movedOk(1, 1, 20, 0, TextMessageType::Regular, TextMarkupType::TextPlain, QStringLiteral("m"),
                              TextMessageProperties(), 5, 5);
    m_engine->textMessageEngine()->updateTextMessage(movedOk);
    // The re-creation deletes comment 2, attachment 51 and message 1 in the same order as an
    // ordinary delete, then reports message 1 as updated rather than created.
    EXPECT_EQ(takeEvents(), QStringList({
                                "TextMessageDeletedEngineEvent 2",
                                "AttachmentDeletedEngineEvent 51",
                                "TextMessageDeletedEngineEvent 1",
                                "TextMessagesUpdatedEngineEvent {1} {1}",
                            }));
    // The attachment engine removes the tasks of a deleted attachment itself.
    EXPECT_TRUE(m_engine->attachmentUploadTaskEngine()->getAllAttachmentUploadTasks().isEmpty());
}

TEST_F(CascadeTest, AMessageCannotBecomeItsOwnAncestor)
{
    addUser(1);
    addPublicRoom(10, {1});
    TextMessageEngine* textMessages = m_engine->textMessageEngine();
    takeEvents();
    test_support::LogCapture log;

    // Ids are handed out in turn, so the next one is easy to predict.
    const qint64 first = textMessages->createTextMessage(1, 10, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                                         QStringLiteral("a"), TextMessageProperties());
    const qint64 predicted = first + 1;
    const qint64 own = textMessages->createTextMessage(1, 10, predicted, TextMessageType::Regular,
                                                       TextMarkupType::TextPlain, QStringLiteral("b"),
                                                       TextMessageProperties());
    // Refused: no id comes back, and the one it drew stores nothing.
    EXPECT_EQ(own, -1);
    EXPECT_TRUE(textMessages->getTextMessageByTextMessageId(predicted).isNull());
    EXPECT_EQ(takeEvents(), QStringList({QStringLiteral("TextMessagesCreatedEngineEvent {%1} new").arg(first)}));

    // A comment under the first message; neither may take the other, or
    // itself, as its parent.
    const TextMessage top = textMessages->getTextMessageByTextMessageId(first);
    const TextMessage comment = addTextMessage(100, 1, 10, first);
    // Copies a message with a new parent and a new modification time, keeping every other field.
    const auto withParent = [](const TextMessage& m, qint64 parentId) {
        return TextMessage(m.textMessageId(), m.userId(), m.roomId(), parentId, m.textMessageType(),
                           m.textMarkupType(), m.text(), m.properties(), m.createdUtcMillis(), 7777);
    };
    // The three refused shapes are the top message as its own parent, the top message under its
    // own comment, and the comment as its own parent.
    const QList<TextMessage> refused{withParent(top, first), withParent(top, comment.textMessageId()),
                                     withParent(comment, comment.textMessageId())};
    for (const TextMessage& change : refused) {
        SCOPED_TRACE(change.toString().toStdString());
        ASSERT_NO_THROW(textMessages->updateTextMessage(change));
        ASSERT_NO_THROW(textMessages->createOrUpdateTextMessages({change}));
        EXPECT_TRUE(takeEvents().isEmpty());
    }
    EXPECT_EQ(textMessages->getTextMessageByTextMessageId(first).parentTextMessageId(), 0);
    EXPECT_EQ(textMessages->getTextMessageByTextMessageId(100).parentTextMessageId(), first);
    EXPECT_EQ(textMessages->getTextMessageCount(), 2);

    // A new message may not name a stored message whose parent chain leads
    // back to the new one.
    m_storage->textMessageDao()->insertTextMessage(TextMessage(200, 1, 10, 201, TextMessageType::Regular,
                                                               TextMarkupType::TextPlain, QStringLiteral("c"),
                                                               TextMessageProperties(), 1, 1));
    // Message 201 under 200 would close the loop from 200 to 201 and back to 200, so it is refused
    // and logged.
    addTextMessage(201, 1, 10, 200);
    EXPECT_TRUE(textMessages->getTextMessageByTextMessageId(201).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("TextMessage cannot be in its own discussion: textMessageId=201, "
                                            "parentTextMessageId=200.")));
}

TEST_F(CascadeTest, StoredParentLoopsAreDeletedWithoutEndlessRecursion)
{
    addUser(1);
    addPublicRoom(10, {1});
    // Plants messages through the DAO, bypassing the engine's parent checks, to build loops the
    // engine would refuse.
    const auto plant = [this](qint64 id, qint64 parentId) {
        const TextMessage textMessage(id, 1, 10, parentId, TextMessageType::Regular, TextMarkupType::TextPlain,
                                      QStringLiteral("loop"), TextMessageProperties(), 1, 1);
        m_storage->textMessageDao()->insertTextMessage(textMessage);
        return textMessage;
    };
    // 5 is its own parent; 6 and 7 are each other's; 8 hangs under the pair.
    plant(5, 5);
    const TextMessage six = plant(6, 7);
    plant(7, 6);
    plant(8, 7);
    addAttachment(61, six);
    takeEvents();

    // A self-parented message is not treated as its own comment: there is only one event and no
    // recursion.
    ASSERT_NO_THROW(m_engine->textMessageEngine()->deleteTextMessage(5));
    EXPECT_EQ(takeEvents(), QStringList({"TextMessageDeletedEngineEvent 5"}));
    ASSERT_NO_THROW(m_engine->textMessageEngine()->deleteTextMessage(6));
    // From 6 the walk reaches 7, its comment, and 8 under 7; each message is deleted once,
    // children first, and 6's attachment just before 6.
    EXPECT_EQ(takeEvents(), QStringList({
                                "TextMessageDeletedEngineEvent 8",
                                "TextMessageDeletedEngineEvent 7",
                                "AttachmentDeletedEngineEvent 61",
                                "TextMessageDeletedEngineEvent 6",
                            }));
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageCount(), 0);

    // The bulk deletions and the history clearing walk the same charts.
    plant(15, 16);
    plant(16, 15);
    // Deleting the room's messages must finish on the 15/16 pair without recursing forever.
    ASSERT_NO_THROW(m_engine->textMessageEngine()->deleteTextMessagesByRoomId(10));
    plant(17, 17);
    plant(18, 0);
    plant(19, 18);
    plant(20, 19);
    plant(21, 20);
    // Messages 18 to 21 form a chain under top-level 18, created at 1 inside the range; 17 stays
    // because its parent is itself, not 0.
    ASSERT_NO_THROW(m_engine->roomEngine()->clearChatHistory(10, TimeRange(0, 10)));
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageCount(), 1); // the self-loop 17 is no top-level message
}
