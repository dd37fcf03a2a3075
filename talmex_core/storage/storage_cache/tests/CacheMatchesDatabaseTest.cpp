/*
 * Checks that reads through the storage cache equal the same reads on the bare storage it wraps,
 * stage by stage, across every kind of write. The fixture's read list is the population reads plus
 * the sharing sets of users 1 to 4 and the full relation list. expectSame runs all of them on both
 * storages under a trace naming the stage. Further tests check unread counts right after
 * membership changes, an issue update that the database stores in sorted form, and marking as read
 * when one message cannot be stamped, including after reopening.
 */
#include "support/Population.h"

#include "TestUtil.h"

using namespace storage_cache_test;

namespace {

// Every read through the cache equals the same read on the wrapped storage,
// with every cache warmed before each round of writes, so that the caches
// must follow the writes rather than load them afresh.
class CacheMatchesDatabaseTest : public StorageCacheTest {
protected:
    void SetUp() override
    {
        StorageCacheTest::SetUp();
        m_reads = populationReads();
        // An immediately invoked lambda builds the extra reads, which are then appended to the
        // population reads.
        const std::vector<Read> more = [] {
            std::vector<Read> r;
            for (qint64 user : {1, 2, 3, 4})
                r.push_back(read(QStringLiteral("sharing with %1").arg(user), [user](Storage& s) {
                    return s.userToRoomRelationDao()->selectUserIdsSharingRoomWithUser(user);
                }));
            r.push_back(read("all relations", [](Storage& s) { return s.userToRoomRelationDao()->selectAllUserToRoomRelations(); }));
            return r;
        }();
        m_reads.insert(m_reads.end(), more.begin(), more.end());
    }

    void expectSame(const char* stage)
    {
        SCOPED_TRACE(stage);
        expectSameReads(*m_cache, *m_bare, m_reads);
    }

    std::vector<Read> m_reads;
};

} // namespace

TEST_F(CacheMatchesDatabaseTest, EveryReadFollowsEveryKindOfWrite)
{
    // Both storages are still empty here, so this compares the cold empty answers.
    expectSame("empty");
    createPopulation(*m_cache);
    expectSame("created");

    TextMessageDao* messages = m_cache->textMessageDao();
    // The same ids are stamped through the cache, and the reads that follow must agree with the
    // database.
    messages->updateTextMessagesReadTimestamps({102, 103, 999}, 1, 50000);
    messages->markTextMessagesOfRoomAsRead(12, 3, 50001);
    // A second marking of the same room by the same user returns no ids, because nothing is left
    // unread for user 3 there.
    EXPECT_TRUE(messages->markTextMessagesOfRoomAsRead(12, 3, 50002).isEmpty());
    expectSame("marked as read");

    // Edit, move a reply to another parent, turn a message into an issue,
    // and store an issue with its assignees out of order.
    TextMessage edited = makeMessage(104, 1, 11, 0, TextMessageType::Regular, 10104);
    edited.setText(QStringLiteral("edited"));
    edited.setLastModifiedUtcMillis(60000);
    messages->updateTextMessage(edited);
    // Message 102 gets parent 104, which changes its parent, so the room's cached user list is
    // dropped rather than kept.
    messages->updateTextMessage(makeMessage(102, 2, 11, 104, TextMessageType::Regular, 10102));
    messages->updateTextMessage(makeMessage(201, 2, 12, 0, TextMessageType::Issue, 10201));
    TextMessage issue = makeMessage(103, 3, 11, 0, TextMessageType::Issue, 10103);
    // Assignees are given out of order, {7, 3}, so any cache that keeps the object as passed would
    // differ from what the database returns.
    issue.properties().m_issueAssignees = {7, 3};
    issue.setLastModifiedUtcMillis(60001);
    messages->updateTextMessage(issue);
    m_cache->attachmentDao()->updateAttachment(makeAttachment(502, 201, 12, 60002));
    m_cache->attachmentUploadTaskDao()->insertOrReplaceAttachmentUploadTask(
        AttachmentUploadTask(501, QStringLiteral("/tmp/up501"), AttachmentUploadTaskState::Paused));
    m_cache->serverPropertyDao()->insertOrReplaceServerProperty(
        ServerProperty::fromTalmexServerId(QByteArray("server-2")));
    expectSame("updated");

    // User 4 joins room 11 and user 3 leaves room 12, then room 11 gets news.
    m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(makeRelation(4, 11));
    m_cache->userToRoomRelationDao()->deleteUserToRoomRelation(3, 12);
    expectSame("memberships changed");
    // A reply under 104 with user 2, in room 11, which user 4 has just joined.
    messages->insertTextMessage(makeMessage(105, 2, 11, 104));
    m_cache->attachmentDao()->insertAttachment(makeAttachment(504, 105, 11));
    expectSame("new reply");

    m_cache->attachmentDownloadTaskDao()->deleteAttachmentDownloadTaskByAttachmentId(503);
    m_cache->attachmentDao()->deleteAttachmentByAttachmentId(503);
    m_cache->attachmentDao()->deleteAttachmentByAttachmentId(999);
    messages->deleteTextMessageByTextMessageId(202);
    // Message 104 is deleted after 102 and 105 were made its replies.
    messages->deleteTextMessageByTextMessageId(104);
    expectSame("deleted one by one");

    m_cache->attachmentUploadTaskDao()->deleteAttachmentUploadTaskByAttachmentId(501);
    m_cache->attachmentDao()->deleteAttachmentsByTextMessageId(101);
    // Deletes messages 101 and 102 of room 11 as one range.
    messages->deleteTextMessagesByRoomIdAndRange(11, EntityIdRange(101, 102));
    expectSame("deleted by range");

    m_cache->attachmentDao()->deleteAttachmentsByUserId(2);
    m_cache->attachmentDao()->deleteAttachmentsByRoomId(11);
    messages->deleteTextMessagesByUserId(3);
    messages->deleteTextMessagesByRoomId(12);
    expectSame("deleted in bulk");

    // After clear(), each cache reloads from the database, so this compares cold reads against the
    // same data.
    m_cache->clear();
    expectSame("cleared");
}

TEST_F(CacheMatchesDatabaseTest, MembershipChangesGiveCorrectUnreadCountsAtOnce)
{
    createPopulation(*m_cache);
    TextMessageDao* messages = m_cache->textMessageDao();
    // Before joining room 11, user 4 has no unread messages in any room.
    EXPECT_TRUE(messages->selectUnreadTextMessagesSummary(4).unreadTextMessageIdsByRoomId().isEmpty());
    EXPECT_EQ(messages->selectUnreadTextMessagesSummary(3).unreadCountInRoom(12), 1);

    m_cache->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(makeRelation(4, 11));
    m_cache->userToRoomRelationDao()->deleteUserToRoomRelation(3, 12);
    // Right after joining, room 11's unread messages count for user 4, with no clear or reload in
    // between.
    EXPECT_EQ(messages->selectUnreadTextMessagesSummary(4).unreadCountInRoom(11), 4);
    // Leaving room 12 drops user 3's one unread message there from his summary.
    EXPECT_EQ(messages->selectUnreadTextMessagesSummary(3).unreadCountInRoom(12), 0);
    expectSame("after the membership changes");
}

TEST_F(CacheMatchesDatabaseTest, AnUpdateStoredInAnotherFormIsFollowedAsStored)
{
    createPopulation(*m_cache);
    expectSame("warm");
    // LogCapture gathers log lines written while it lives, so the database's failure message can
    // be checked below.
    test_support::LogCapture log;
    TextMessage issue = makeMessage(103, 3, 11, 0, TextMessageType::Issue, 10103);
    issue.properties().m_issueAssignees = {9, 4};
    m_cache->textMessageDao()->updateTextMessage(issue);
    EXPECT_TRUE(log.contains("Could not update TextMessage in database."));
    // The cache answers with the assignees as the database stored them, {4, 9}, not as passed, {9,
    // 4}.
    EXPECT_EQ(m_cache->textMessageDao()->selectTextMessageByTextMessageId(103).properties().m_issueAssignees,
              QList<qint64>({4, 9}));
    expectSame("after the update");
}

TEST_F(StorageCacheTest, MarkingAsReadKeepsUnreadWhatTheDatabaseCouldNotStamp)
{
    createPopulation(*m_cache);
    // The pass is committed first, so the raw SQL run on another connection below acts on the
    // stored population.
    finishPass();
    // Message 104 of room 11, unread by users 2 and 3, gets a properties value
    // that cannot be read: the storage leaves it unstamped and unread.
    execElsewhere(m_path, "UPDATE TEXT_MESSAGE SET PROPERTIES = x'ff' WHERE TEXT_MESSAGE_ID = 104");
    const std::vector<Read> unreadReads{
        read("unread of 2", [](Storage& s) { return s.textMessageDao()->selectUnreadTextMessagesSummary(2); }),
        read("unread of 3", [](Storage& s) { return s.textMessageDao()->selectUnreadTextMessagesSummary(3); }),
    };
    // Before any marking, both storages agree on the unstamped message.
    expectSameReads(*m_cache, *m_bare, unreadReads);

    TextMessageDao* messages = m_cache->textMessageDao();
    // Message 104 is left out of the returned ids, since the database could not stamp it.
    EXPECT_EQ(messages->markTextMessagesOfRoomAsRead(11, 2, 50000), FlatSet<qint64>({101, 103}));
    messages->updateTextMessagesReadTimestamps({101, 102, 104}, 3, 50001);
    expectSameReads(*m_cache, *m_bare, unreadReads);
    // For user 2, 104 stays the only unread message in room 11.
    EXPECT_EQ(messages->selectUnreadTextMessagesSummary(2).unreadTextMessageIdsByRoomId().value(11),
              FlatSet<qint64>({104}));

    // The snapshot written at shutdown carries the same figures.
    reopen();
    // After reopening, the same reads still agree.
    expectSameReads(*m_cache, *m_bare, unreadReads);
}
