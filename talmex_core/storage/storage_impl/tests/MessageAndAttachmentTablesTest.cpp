/*
 * Tests text messages, attachments, transfer tasks, server properties, session snapshots and the
 * triggers installed for storage-cache snapshots against a real database file. MessageTest seeds
 * users, rooms and memberships so that foreign keys hold. Its add() helper gives each message
 * predictable timestamps taken from its id. Some tests close the current pass and open the file
 * with SqlProbe, either to check stored column types or to corrupt a value behind the DAO's back.
 * They then check that the DAO skips, logs or rejects such rows without overwriting them.
 */
#include "support/StorageTestSupport.h"

#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "local_data/LocalDataItem.h"
#include "misc/DataLayerException.h"
#include "misc/TimeRange.h"
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "pages/EntityPageList.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "server_property/ServerProperty.h"
#include "session/UserSessionSnapshot.h"
#include "storage_api/AttachmentDao.h"
#include "storage_api/AttachmentDownloadTaskDao.h"
#include "storage_api/AttachmentUploadTaskDao.h"
#include "storage_api/LocalDataItemDao.h"
#include "storage_api/RoomDao.h"
#include "storage_api/ServerPropertyDao.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserSessionSnapshotDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"
#include "user/User.h"

#include "TestUtil.h"

using storage_test::finishPass;
using storage_test::SqlProbe;
using storage_test::StorageTest;

namespace {

// Keeps the set's own iteration order, so the comparisons below also check the order each query
// returns.
QList<qint64> idsOf(const TextMessageSet& set)
{
    QList<qint64> ids;
    for (const TextMessage& m : set)
        ids.append(m.textMessageId());
    return ids;
}

} // namespace

// Two users (1, 2), two rooms (10, 20), both users in room 10.
class MessageTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // Users and rooms must exist first: a message by an unknown author is refused.
        for (qint64 id : {1, 2})
            m_storage->userDao()->insertOrReplaceUser(User(id, QStringLiteral("u%1").arg(id), QString(),
                                                           UserStatus::Active, false, UserProperties(), 1, 1));
        for (qint64 id : {10, 20})
            m_storage->roomDao()->insertOrReplaceRoom(Room(id, RoomType::Private, QString(), RoomProperties(), 1, 1));
        // Only room 10 has members. Room 20 serves as a room that user 1 is not in.
        for (qint64 userId : {1, 2})
            m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, 10, UserToRoomRelationProperties()));
        m_messages = m_storage->textMessageDao();
    }

    // With created left at 0, the creation time becomes id*100 and the modified time id*100+1; for
    // example, id 2 gives 200 and 201. The author's read time is set to the raw created argument,
    // so it is 0 by default.
    TextMessage add(qint64 id, qint64 userId, qint64 roomId, qint64 parentId = 0, qint64 created = 0,
                    TextMessageType type = TextMessageType::Regular)
    {
        TextMessageProperties properties;
        properties.m_textMessageReadTimestamps.insert(userId, created);
        // The text holds non-ASCII characters, so the round trip below also covers their encoding.
        const TextMessage message(id, userId, roomId, parentId, type, TextMarkupType::TextMarkdown,
                                  QStringLiteral("Grüße %1 ✓").arg(id), properties, created ? created : id * 100,
                                  id * 100 + 1);
        m_messages->insertTextMessage(message);
        return message;
    }

    TextMessageDao* m_messages = nullptr;
};

TEST_F(MessageTest, MessageRoundTripsAndPlainWritesBehave)
{
    const TextMessage message = add(m_messages->nextTextMessageId(), 1, 10);
    EXPECT_EQ(m_messages->selectTextMessageByTextMessageId(message.textMessageId()), message);
    // An absent id gives a null message rather than throwing.
    EXPECT_TRUE(m_messages->selectTextMessageByTextMessageId(99).isNull());
    // An insert of an existing id, or of an unknown author, is refused.
    EXPECT_THROW(add(message.textMessageId(), 1, 10), DataLayerException);
    EXPECT_THROW(add(50, 7, 10), DataLayerException);

    TextMessage edited = message;
    edited.setText(QStringLiteral("changed"));
    edited.setLastModifiedUtcMillis(999);
    m_messages->updateTextMessage(edited);
    EXPECT_EQ(m_messages->selectTextMessageByTextMessageId(message.textMessageId()), edited);
    // Updating an id that isn't stored changes nothing and adds no row, so the count stays at 1.
    m_messages->updateTextMessage(TextMessage(77, 1, 10, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                                              QString(), TextMessageProperties(), 1, 1)); // absent: nothing
    EXPECT_EQ(m_messages->selectTextMessageCount(), 1);

    finishPass();
    SqlProbe probe(m_path);
    // Checks the stored type of the text column through a separate connection, after finishPass.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT typeof(TEXT_MESSAGE_TEXT) FROM TEXT_MESSAGE")), QStringLiteral("blob"));
    m_messages->deleteTextMessageByTextMessageId(message.textMessageId());
    EXPECT_EQ(m_messages->selectTextMessageCount(), 0);
}

TEST_F(MessageTest, PagesOfARoomAndOfADiscussion)
{
    for (qint64 id = 1; id <= 7; ++id)
        add(id, 1 + id % 2, 10, id >= 5 ? 2 : 0);
    add(8, 1, 20);
    // Limit 3 after id 0 gives the three newest ids in ascending order, replies included. A limit
    // of -1 removes the cap: after id 3 every later message is returned.
    EXPECT_EQ(idsOf(m_messages->selectTextMessagesAfter(10, 0, 3)), (QList<qint64>{5, 6, 7}));
    EXPECT_EQ(idsOf(m_messages->selectTextMessagesAfter(10, 3, -1)), (QList<qint64>{4, 5, 6, 7}));
    // Comments on message 2 with id below 7, at most 5 of them, in ascending order; after id 5
    // with limit 1, only 6 is returned.
    EXPECT_EQ(idsOf(m_messages->selectCommentsBefore(10, 2, 7, 5)), (QList<qint64>{5, 6}));
    EXPECT_EQ(idsOf(m_messages->selectCommentsAfter(10, 2, 5, 1)), QList<qint64>{6});
    EXPECT_EQ(m_messages->selectLastTopLevelTextMessageByRoomId(10).textMessageId(), 4);
    EXPECT_EQ(m_messages->selectLastTextMessageByUserIdAndRoomId(2, 10).textMessageId(), 7);
    EXPECT_EQ(m_messages->selectTextMessageIdsByUserIdAndRoomId(1, 10).values(), (QList<qint64>{2, 4, 6}));
    EXPECT_EQ(m_messages->selectTextMessageIdsByUserId(1).values(), (QList<qint64>{2, 4, 6, 8}));
    EXPECT_EQ(m_messages->selectAllTextMessageIds().size(), 8);
    // Absent ids such as 42 are dropped, and the rest come back in ascending order whatever order
    // they were asked in.
    EXPECT_EQ(idsOf(m_messages->selectTextMessagesByTextMessageIds({8, 3, 42})), (QList<qint64>{3, 8}));
    EXPECT_TRUE(m_messages->selectTextMessagesByTextMessageIds({}).isEmpty());
    EXPECT_EQ(m_messages->selectUserIdsByRoomId(10).values(), (QList<qint64>{1, 2}));
    // A parent is read alone: a reply's, a top-level message's, an absent one's.
    EXPECT_EQ(m_messages->selectParentTextMessageIdByTextMessageId(6), 2);
    EXPECT_EQ(m_messages->selectParentTextMessageIdByTextMessageId(8), 0);
    EXPECT_EQ(m_messages->selectParentTextMessageIdByTextMessageId(42), 0);

    // Only room 10's messages appear, so id 8 is left out.
    const EntityIdToLastModifiedMap map = m_messages->selectTextMessageIdToLastModifiedByRoomId(10);
    EXPECT_EQ(map.keys(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(m_messages->selectTextMessageIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(3, 4)).keys(),
              (QList<qint64>{3, 4}));
    // The page data matches a checksum built from the id-to-last-modified map with the same page
    // size of 3.
    EXPECT_EQ(m_messages->selectTextMessagePages(10, 3),
              EntityPageList::fromEntityIdToLastModifiedMap(map, 3).checksum());
    // The range is inclusive at both ends: 2 and 3 go, and their replies 5 to 7 stay.
    m_messages->deleteTextMessagesByRoomIdAndRange(10, EntityIdRange(2, 3));
    EXPECT_EQ(m_messages->selectTextMessageIdToLastModifiedByRoomId(10).keys(), (QList<qint64>{1, 4, 5, 6, 7}));

    const DiscussionChart chart = m_messages->selectDiscussionChartByRoomId(10);
    EXPECT_EQ(chart.topLevelTextMessageIds().values(), (QList<qint64>{1, 4}));
    // Replies are listed under parent 2 even though that parent was deleted in range.
    EXPECT_EQ(chart.replyTextMessageIds(2).values(), (QList<qint64>{5, 6, 7})) << "the parent is gone";
}

// The stepped form of the discussion pages hands the rows nearest to the id
// first and reads none past the one its reader stops at; the statement is
// ready for the next call after a stop.
TEST_F(MessageTest, CommentsBesideAnIdAreSteppedNearestFirstUntilTheReaderStops)
{
    // Ids 3 to 9 are comments on message 2 in room 10. Id 10 replies to 2 in room 20 and must
    // never be returned.
    for (qint64 id = 1; id <= 9; ++id)
        add(id, 1, 10, id >= 3 ? 2 : 0);
    add(10, 1, 20, 2);
    const struct {
        const char* what;
        qint64 boundaryId;
        bool isAfter;
        int limit;
        // stopAt is compared with the count of rows handed out, so 0 never matches and the reader
        // never stops early.
        int stopAt; // the number of rows after which the reader stops; 0: never
        QList<qint64> expectedIds;
    } rows[] = {
        {"after, whole", 2, true, 100, 0, {3, 4, 5, 6, 7, 8, 9}},
        {"after, limited", 4, true, 2, 0, {5, 6}},
        {"after, stopped", 2, true, 100, 3, {3, 4, 5}},
        {"before, whole", 7, false, 100, 0, {6, 5, 4, 3}},
        {"before, stopped", 100, false, 100, 1, {9}},
        {"before, negative limit", 100, false, -1, 2, {9, 8}},
    };
    for (const auto& row : rows) {
        QList<qint64> handed;
        m_messages->forEachCommentBeside(10, 2, row.boundaryId, row.isAfter, row.limit,
                                         [&](const TextMessage& comment) {
                                             handed.append(comment.textMessageId());
                                             return handed.size() != row.stopAt;
                                         });
        EXPECT_EQ(handed, row.expectedIds) << row.what;
        // These plain queries run after each stepped call and must give the same answers whether
        // or not the reader stopped early.
        EXPECT_EQ(idsOf(m_messages->selectCommentsAfter(10, 2, 6, 100)), (QList<qint64>{7, 8, 9})) << row.what;
        EXPECT_EQ(idsOf(m_messages->selectCommentsBefore(10, 2, 6, 2)), (QList<qint64>{4, 5})) << row.what;
    }
}

// The stepped form of the newest messages hands them newest first, comments
// and top-level alike, and reads none past the one its reader stops at.
TEST_F(MessageTest, MessagesAfterAnIdAreSteppedNewestFirstUntilTheReaderStops)
{
    for (qint64 id = 1; id <= 6; ++id)
        add(id, 1, 10, id == 4 ? 3 : 0);
    add(7, 1, 20);
    const struct {
        const char* what;
        qint64 afterId;
        int limit;
        int stopAt; // the number of rows after which the reader stops; 0: never
        QList<qint64> expectedIds;
    } rows[] = {
        {"whole", 0, 100, 0, {6, 5, 4, 3, 2, 1}},
        {"after an id", 3, 100, 0, {6, 5, 4}},
        {"limited", 0, 2, 0, {6, 5}},
        {"stopped", 0, 100, 2, {6, 5}},
        {"none after", 6, 100, 0, {}},
    };
    for (const auto& row : rows) {
        QList<qint64> handed;
        m_messages->forEachTextMessageAfter(10, row.afterId, row.limit, [&](const TextMessage& textMessage) {
            handed.append(textMessage.textMessageId());
            return handed.size() != row.stopAt;
        });
        EXPECT_EQ(handed, row.expectedIds) << row.what;
        EXPECT_EQ(idsOf(m_messages->selectTextMessagesAfter(10, 2, 3)), (QList<qint64>{4, 5, 6})) << row.what;
    }
}

TEST_F(MessageTest, ReadTimestampsAndUnreadSummary)
{
    add(1, 1, 10);
    add(2, 2, 10);
    // User 1 is not in room 20, so its messages never count as unread for that user.
    add(3, 2, 20); // user 1 is not in room 20
    // Only message 2 is unread for user 1 in room 10. Message 1, written by user 1, already has
    // user 1 in its read-time map from add().
    EXPECT_EQ(m_messages->selectUnreadTextMessagesSummary(1).unreadTextMessageIdsByRoomId().value(10).values(),
              QList<qint64>{2});
    EXPECT_TRUE(m_messages->selectUnreadTextMessagesSummary(1).unreadTextMessageIdsByRoomId().value(20).isEmpty());

    // Returns the ids it newly marked. A second call finds nothing left to mark and returns an
    // empty set.
    EXPECT_EQ(m_messages->markTextMessagesOfRoomAsRead(10, 1, 555).values(), QList<qint64>{2});
    EXPECT_TRUE(m_messages->markTextMessagesOfRoomAsRead(10, 1, 777).isEmpty());
    const TextMessage read = m_messages->selectTextMessageByTextMessageId(2);
    EXPECT_EQ(read.properties().m_textMessageReadTimestamps.value(1), 555);
    // Marking as read changes the read-time map only. The modified time stays at 201 (id 2 × 100 +
    // 1).
    EXPECT_EQ(read.lastModifiedUtcMillis(), 201) << "only the read times change";
    EXPECT_TRUE(m_messages->selectUnreadTextMessagesSummary(1).unreadTextMessageIdsByRoomId().isEmpty());

    m_messages->updateTextMessagesReadTimestamps({2, 404}, 1, 888); // an absent id is skipped
    // The later call overwrites the earlier read time, 555 becoming 888.
    EXPECT_EQ(m_messages->selectTextMessageByTextMessageId(2).properties().m_textMessageReadTimestamps.value(1), 888);
}

TEST_F(MessageTest, UnreadablePropertiesAreSkippedNeverOverwritten)
{
    add(1, 1, 10);
    add(2, 2, 10);
    finishPass();
    SqlProbe probe(m_path);
    // Writes bytes into message 2's properties that can't be parsed, working past the DAO.
    probe.exec(QStringLiteral("UPDATE TEXT_MESSAGE SET PROPERTIES = x'FFFF' WHERE TEXT_MESSAGE_ID = 2"));

    test_support::LogCapture log;
    // Message 1 is already read by user 1 and message 2 can't be parsed, so nothing is marked.
    EXPECT_TRUE(m_messages->markTextMessagesOfRoomAsRead(10, 1, 5).isEmpty());
    m_messages->updateTextMessagesReadTimestamps({2}, 1, 5);
    finishPass();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot read the properties of textMessageId=")));
    // The unreadable bytes must still be there after both calls, so the row was skipped and not
    // rewritten.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT hex(PROPERTIES) FROM TEXT_MESSAGE WHERE TEXT_MESSAGE_ID = 2")),
              QStringLiteral("FFFF"));
}

TEST_F(MessageTest, TimeRangeToTopLevelIdRange)
{
    add(1, 1, 10, 0, 1000);
    add(2, 1, 10, 1, 1500); // a comment never decides the bounds
    // A parent id of -1 counts as top-level, just as 0 does.
    add(3, 1, 10, -1, 2000); // parent below 1: top-level too
    add(4, 1, 10, 0, 3000);
    // Only message 3, created at 2000, is a top-level message inside 1200 to 2500. Message 2 is a
    // comment, so it doesn't count.
    const EntityIdRange range = m_messages->selectTopLevelTextMessageIdRangeByCreatedTime(10, TimeRange(1200, 2500));
    EXPECT_FALSE(range.isNull());
    EXPECT_EQ(range.firstEntityId(), 3);
    EXPECT_EQ(range.lastEntityId(), 3);
    // A range between two top-level messages gives first > last.
    const EntityIdRange gap = m_messages->selectTopLevelTextMessageIdRangeByCreatedTime(10, TimeRange(2100, 2900));
    // No top-level message lies inside 2100 to 2900, so the range returned is not null but empty,
    // with first greater than last.
    EXPECT_GT(gap.firstEntityId(), gap.lastEntityId());
    // Time ranges entirely after or entirely before all messages give a null range.
    EXPECT_TRUE(m_messages->selectTopLevelTextMessageIdRangeByCreatedTime(10, TimeRange(5000, 6000)).isNull());
    EXPECT_TRUE(m_messages->selectTopLevelTextMessageIdRangeByCreatedTime(10, TimeRange(0, 500)).isNull());
}

TEST_F(MessageTest, AttachmentsAndTransferTasks)
{
    add(1, 1, 10);
    add(2, 2, 10);
    AttachmentDao* attachments = m_storage->attachmentDao();
    // Every attachment sits in room 10. Only the owning message and the modified time vary.
    auto attachment = [](qint64 id, qint64 messageId, qint64 modified) {
        return Attachment(id, messageId, 10, AttachmentState::ReadyForDownloadFromServerToClient,
                          QStringLiteral("f%1.txt").arg(id), 42, QByteArray(20, 'c'), AttachmentProperties(), 1,
                          modified);
    };
    for (qint64 id : {1, 2, 3})
        attachments->insertAttachment(attachment(id, id == 3 ? 2 : 1, 100 + id));
    EXPECT_THROW(attachments->insertAttachment(attachment(1, 1, 5)), DataLayerException);
    EXPECT_EQ(attachments->selectAttachmentsByTextMessageId(1).attachmentIds().values(), (QList<qint64>{1, 2}));
    // The owner comes from the owning message's author, so user 2 owns only attachment 3.
    EXPECT_EQ(attachments->selectAttachmentIdsByUserId(2).values(), QList<qint64>{3});
    EXPECT_EQ(attachments->selectAttachmentIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(2, 2)).keys(),
              QList<qint64>{2});
    // An inverted range, 3 to 2, matches nothing.
    EXPECT_TRUE(attachments->selectAttachmentIdToLastModifiedByRoomIdAndRange(10, EntityIdRange(3, 2)).isEmpty());
    const QByteArray pages = attachments->selectAttachmentPages(10, 2);
    attachments->updateAttachment(attachment(3, 2, 999));
    EXPECT_EQ(attachments->selectAttachmentByAttachmentId(3).lastModifiedUtcMillis(), 999);
    // Changing one modified time is enough to change the page checksum for room 10.
    EXPECT_NE(attachments->selectAttachmentPages(10, 2), pages);

    // A message with attachments cannot go; an attachment with a task neither.
    EXPECT_THROW(m_messages->deleteTextMessageByTextMessageId(2), DataLayerException);
    AttachmentUploadTaskDao* uploads = m_storage->attachmentUploadTaskDao();
    EXPECT_TRUE(uploads->selectAllAttachmentUploadTasks().isEmpty());
    uploads->insertOrReplaceAttachmentUploadTask(AttachmentUploadTask(3, QStringLiteral("/a"), AttachmentUploadTaskState::Active));
    uploads->insertOrReplaceAttachmentUploadTask(AttachmentUploadTask(3, QStringLiteral("/b"), AttachmentUploadTaskState::Paused));
    EXPECT_EQ(uploads->selectAllAttachmentUploadTasks(),
              QList<AttachmentUploadTask>{AttachmentUploadTask(3, QStringLiteral("/b"), AttachmentUploadTaskState::Paused)});
    // The upload task for attachment 3 blocks deleting user 2's attachments until the task is
    // removed.
    EXPECT_THROW(attachments->deleteAttachmentsByUserId(2), DataLayerException);
    uploads->deleteAttachmentUploadTaskByAttachmentId(3);
    EXPECT_TRUE(uploads->selectAttachmentUploadTaskByAttachmentId(3).isNull());
    m_storage->attachmentDownloadTaskDao()->insertOrReplaceAttachmentDownloadTask(
        AttachmentDownloadTask(1, QStringLiteral("/d"), AttachmentDownloadTaskState::fromInt(1)));
    EXPECT_EQ(m_storage->attachmentDownloadTaskDao()->selectAttachmentDownloadTaskByAttachmentId(1).filePathName(),
              QStringLiteral("/d"));

    // With the task gone, only attachment 3 is deleted, leaving 1 and 2.
    attachments->deleteAttachmentsByUserId(2);
    EXPECT_EQ(attachments->selectAttachmentCount(), 2);
    EXPECT_EQ(attachments->selectAttachmentsByAttachmentIds({1, 2, 3}).attachmentIds().values(), (QList<qint64>{1, 2}));
}

TEST_F(MessageTest, ServerPropertiesAndSessionSnapshots)
{
    ServerPropertyDao* properties = m_storage->serverPropertyDao();
    const ServerProperty id1 = ServerProperty::fromTalmexServerId(QByteArray(16, 'a'));
    const ServerProperty id2 = ServerProperty::fromTalmexServerId(QByteArray(16, 'b'));
    EXPECT_TRUE(properties->selectServerPropertyByType(id1.type()).isNull());
    properties->insertOrReplaceServerProperty(id1);
    properties->insertOrReplaceServerProperty(id2);
    // Both properties share one type, so the second write replaces the first.
    EXPECT_EQ(properties->selectServerPropertyByType(id1.type()), id2);

    UserSessionSnapshotDao* snapshots = m_storage->userSessionSnapshotDao();
    // A 32-byte id of 0xAB bytes, stored as 64 hexadecimal characters.
    const UserSessionSnapshot snapshot(QByteArray(32, '\xab'), 1, UserSessionSnapshotProperties(), 1234);
    snapshots->insertUserSessionSnapshot(snapshot);
    EXPECT_THROW(snapshots->insertUserSessionSnapshot(snapshot), DataLayerException);
    EXPECT_EQ(snapshots->selectAllUserSessionSnapshots(), QList<UserSessionSnapshot>{snapshot});
    finishPass();
    SqlProbe probe(m_path);
    // The key column holds a blob of the hex text, not text, even though it is declared TEXT.
    EXPECT_EQ(probe.value(QStringLiteral("SELECT typeof(USER_SESSION_ID), USER_SESSION_ID FROM USER_SESSION_SNAPSHOT")),
              QStringLiteral("blob|") + QString(QByteArray(32, '\xab').toHex()));
    snapshots->deleteUserSessionSnapshotByUserSessionId(QByteArray(32, '\xcd')); // not stored
    EXPECT_EQ(snapshots->selectAllUserSessionSnapshots().size(), 1);
    snapshots->deleteUserSessionSnapshotByUserSessionId(snapshot.userSessionId());
    EXPECT_TRUE(snapshots->selectAllUserSessionSnapshots().isEmpty());
    snapshots->deleteAllUserSessionSnapshots();

    // A key that is not hexadecimal still gives a snapshot, with an empty id.
    finishPass();
    // Inserts a text key 'zz' that isn't hexadecimal, working past the DAO, so that reading it
    // back fails to parse.
    probe.exec(QStringLiteral("INSERT INTO USER_SESSION_SNAPSHOT VALUES ('zz', 1, x'', 5)"));
    test_support::LogCapture log;
    const QList<UserSessionSnapshot> all = snapshots->selectAllUserSessionSnapshots();
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all.first().userSessionId().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot parse userSessionIdHex:")));
}

class SnapshotTriggerTest : public StorageTest {
protected:
    // Reads trigger names through its own SqlProbe on the file, which is why the tests call
    // finishPass before each check.
    QStringList triggers() const
    {
        return SqlProbe(m_path).rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"));
    }

    qint64 snapshotCount()
    {
        // A limit of -1 reads every storage-cache item; the test expects all of them back.
        return m_storage->localDataItemDao()->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1).size();
    }

    // Under a fixed id: taking one from the counter would itself drop the
    // snapshots stored before.
    void storeSnapshot(qint64 id)
    {
        m_storage->localDataItemDao()->insertOrReplaceLocalDataItem(
            LocalDataItem(id, LocalDataItemDataType::StorageCache, QByteArray("snap")));
        finishPass();
    }
};

TEST_F(SnapshotTriggerTest, StoringASnapshotArmsTriggersOnEveryOtherTable)
{
    LocalDataItemDao* items = m_storage->localDataItemDao();
    // A local data item of another type installs no triggers.
    items->insertOrReplaceLocalDataItem(
        LocalDataItem(items->nextLocalDataItemId(), LocalDataItemDataType::TextMessagesReadTimestamps, QByteArray()));
    finishPass();
    EXPECT_TRUE(triggers().isEmpty());

    storeSnapshot(100);
    storeSnapshot(101);
    const QStringList names = triggers();
    // Storing a second snapshot doesn't install the triggers twice: there are 33 in all, three for
    // each of eleven tables.
    EXPECT_EQ(names.size(), 11 * 3) << "three per table but LOCAL_DATA_ITEM, no duplicates";
    EXPECT_TRUE(names.contains(QStringLiteral("ON_ID_COUNTER_ROW_UPDATE")));
    EXPECT_TRUE(names.contains(QStringLiteral("ON_USER_ROW_INSERT")));
    EXPECT_FALSE(names.join(',').contains(QStringLiteral("LOCAL_DATA_ITEM")));
    EXPECT_EQ(snapshotCount(), 2);
    // With a limit of 1, the first snapshot returned is the one stored under id 100.
    EXPECT_EQ(items->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, 1).first().localDataItemId(), 100);

    // Writing other local data items keeps the snapshot; any other write drops it.
    items->insertOrReplaceLocalDataItem(LocalDataItem(77, LocalDataItemDataType::TextMessagesReadTimestamps, "x"));
    EXPECT_EQ(snapshotCount(), 2);
    // Taking a user id updates the id counter, which fires a trigger that deletes every snapshot.
    m_storage->userDao()->nextUserId();
    EXPECT_EQ(snapshotCount(), 0);
    EXPECT_EQ(triggers().size(), 33) << "triggers stay until deleted by type";

    storeSnapshot(102);
    // Deleting a single snapshot by id leaves the triggers armed; only the delete by type removes
    // them.
    items->deleteLocalDataItemByLocalDataItemId(
        items->selectLocalDataItemsByDataType(LocalDataItemDataType::StorageCache, -1).first().localDataItemId());
    finishPass();
    EXPECT_EQ(triggers().size(), 33) << "deleting by id leaves the triggers";
    items->deleteLocalDataItemsByDataType(LocalDataItemDataType::StorageCache);
    finishPass();
    EXPECT_TRUE(triggers().isEmpty());
}

TEST_F(SnapshotTriggerTest, AFailedTriggerInstallLeavesNoSnapshotBehind)
{
    // A table whose name cannot be written into a trigger's text makes the
    // installation fail after the other tables got theirs.
    finishPass();
    // Creates a table whose name contains a space, behind the DAO, then reopens so that storage
    // sees it.
    SqlProbe(m_path).exec(QStringLiteral("CREATE TABLE \"A B\" (X INTEGER)"));
    reopen();
    LocalDataItemDao* items = m_storage->localDataItemDao();
    // The id is taken before the failing insert. Its counter write is the only other write in this
    // pass, and the final check expects it to survive.
    const qint64 id = items->nextLocalDataItemId();
    EXPECT_THROW(items->insertOrReplaceLocalDataItem(LocalDataItem(id, LocalDataItemDataType::StorageCache, "s")),
                 DataLayerException);
    finishPass();
    EXPECT_EQ(snapshotCount(), 0);
    // The failed install leaves neither the snapshot nor any of the triggers created before the
    // failure.
    EXPECT_TRUE(triggers().isEmpty());
    EXPECT_EQ(SqlProbe(m_path).value(QStringLiteral("SELECT NEXT_ENTITY_ID FROM ID_COUNTER WHERE ENTITY_TYPE = 6")),
              QStringLiteral("2")) << "the pass's other writes are committed";
}
