/*
 * Checks how many entries each derived cache of the text-message cache holds after given reads and
 * writes, to show what is answered from memory and what is read again. The fixture writes the
 * population and then clears the cache, so each test starts cold. held() reads a member's count
 * from the storage cache's debug text. Further tests pin the full debug text of a fresh cache and
 * check that commits of the wrapped storage are signalled through the cache.
 */
#include "support/Population.h"

using namespace storage_cache_test;

namespace {

// The entries each derived cache holds, read from the storage cache's debug
// text: they show what is answered from memory and what is read again.
class DerivedCacheBookkeepingTest : public StorageCacheTest {
protected:
    void SetUp() override
    {
        StorageCacheTest::SetUp();
        createPopulation(*m_cache);
        // The population stays in the database, but every cache starts with no entries.
        m_cache->clear();
    }

    int held(const QString& member) const
    {
        const QString text = m_cache->toString();
        const QString label = member + QLatin1String(".size()=");
        const qsizetype at = text.indexOf(label);
        // A label not found gives -1, which fails any comparison with a real count.
        if (at < 0)
            return -1;
        // The digits after the label are read up to the first non-digit. For
        // "m_issueChartCache.size()=12]", reading stops at ']' and gives 12.
        qsizetype end = at + label.size();
        while (end < text.size() && text.at(end).isDigit())
            ++end;
        return text.mid(at + label.size(), end - at - label.size()).toInt();
    }

    TextMessageDao* messages() { return m_cache->textMessageDao(); }
};

} // namespace

TEST_F(DerivedCacheBookkeepingTest, IssueChartsAreKeptUntilAnIssueChanges)
{
    const IssueChartQuery everyRoom;
    const IssueChartQuery listedRooms({}, {11, 12, 13}, {}, {}, {}, {}, false);
    messages()->selectIssueChart(everyRoom);
    messages()->selectIssueChart(everyRoom);
    messages()->selectIssueChart(listedRooms);
    // The empty room list stands for every room, here 11, 12 and 13, so the listed-rooms query
    // shares the one entry.
    EXPECT_EQ(held("m_issueChartCache"), 1);

    messages()->insertTextMessage(makeMessage(105, 1, 11));
    messages()->markTextMessagesOfRoomAsRead(11, 2, 50000);
    messages()->updateTextMessagesReadTimestamps({103}, 4, 50000);
    // A regular message and read-state changes leave the issue chart kept.
    EXPECT_EQ(held("m_issueChartCache"), 1);

    // A new room makes the empty room list a new key; the old entry stays.
    m_cache->roomDao()->insertOrReplaceRoom(makeRoom(14, "room 14"));
    messages()->selectIssueChart(everyRoom);
    EXPECT_EQ(held("m_issueChartCache"), 2);

    messages()->insertTextMessage(makeMessage(106, 1, 11, 0, TextMessageType::Issue));
    // A new issue empties the whole issue-chart cache.
    EXPECT_EQ(held("m_issueChartCache"), 0);
}

TEST_F(DerivedCacheBookkeepingTest, RoomEntriesAreDroppedOnlyByChangesOfTheirRoom)
{
    for (qint64 room : {11, 12})
        for (int pageSize : {2, 3})
            messages()->selectTextMessagePages(room, pageSize);
    messages()->selectDiscussionChartByRoomId(13);
    messages()->selectUserIdsByRoomId(11);
    messages()->selectUserIdsByRoomId(12);
    // These caches are keyed by room alone: two page sizes per room still give one entry each for
    // rooms 11 and 12.
    EXPECT_EQ(held("m_textMessageSummaryChecksumCache"), 2);
    EXPECT_EQ(held("m_textMessageIdToLastModifiedCache"), 2);
    EXPECT_EQ(held("m_discussionChartCache"), 1);

    // The first message of the empty room 13 enters its kept chart.
    messages()->insertTextMessage(makeMessage(301, 2, 12));
    messages()->insertTextMessage(makeMessage(302, 1, 13));
    // The insertion into room 12 drops only room 12's checksum; room 11's stays.
    EXPECT_EQ(held("m_textMessageSummaryChecksumCache"), 1);
    // Room 12's list takes the author in place, and the insertion into room 13 loads that room's
    // list, giving three rooms.
    EXPECT_EQ(held("m_userIdsByRoomIdCache"), 3);
    EXPECT_EQ(messages()->selectDiscussionChartByRoomId(13).topLevelTextMessageIds(), FlatSet<qint64>({302}));
    EXPECT_EQ(messages()->selectUserIdsByRoomId(13), FlatSet<qint64>({1}));

    // Any deletion drops the room's authors, even with the author still there.
    messages()->deleteTextMessageByTextMessageId(301);
    // Deleting 301 drops room 12's list, although user 2 still wrote there.
    EXPECT_EQ(held("m_userIdsByRoomIdCache"), 2);

    // Read-state changes empty the message table alone.
    messages()->selectTextMessageByTextMessageId(101);
    messages()->markTextMessagesOfRoomAsRead(11, 4, 50000);
    EXPECT_EQ(held("m_textMessageHash"), 0);
    EXPECT_EQ(held("m_userIdsByRoomIdCache"), 2);

    // A bulk delete empties every member.
    messages()->deleteTextMessagesByUserId(4);
    for (const char* member : {"m_textMessageIdToLastModifiedCache", "m_textMessageSummaryChecksumCache",
                               "m_userIdsByRoomIdCache", "m_discussionChartCache"})
        EXPECT_EQ(held(member), 0) << member;
}

TEST_F(StorageCacheTest, AFreshStorageCacheListsItsTenCaches)
{
    EXPECT_EQ(m_cache->toString(),
              "StorageCacheImpl[UserCache[0], UserPictureCache[0], RoomCache[], UserToRoomRelationCache[], "
              "TextMessageCache[m_textMessageHash.size()=0, m_textMessageIdToLastModifiedCache.size()=0, "
              "m_unreadTextMessagesSummaryCache.size()=0, m_textMessageSummaryChecksumCache.size()=0, "
              "m_userIdsByRoomIdCache.size()=0, m_discussionChartCache.size()=0, m_issueChartCache.size()=0], "
              "AttachmentCache[m_attachmentHash=AttachmentHash[m_hash.size()=0, "
              "m_textMessageIdToAttachmentIdsMap.size()=0], m_attachmentIdToLastModifiedCache.size()=0, "
              "m_attachmentSummaryChecksumCache.size()=0], AttachmentUploadTaskCache[0], "
              "AttachmentDownloadTaskCache[0], LocalDataItemCache[Empty], ServerPropertyCache[m_hash.size()=0]]");
    EXPECT_EQ(m_cache->databaseFilePathName(), m_path);
    EXPECT_EQ(m_cache->userSessionSnapshotDao(), m_bare->userSessionSnapshotDao());
}

// What waits for the pass's commit learns of it through the cache as
// through the storage it wraps.
TEST_F(StorageCacheTest, CommitsOfTheWrappedStorageAreReported)
{
    // scope is the connection's context object: when scope is destroyed at the end of the test, Qt
    // removes the connection.
    const QObject scope;
    int committed = 0;
    QObject::connect(m_cache.get(), &Storage::transactionCommitted, &scope, [&] { ++committed; });
    EXPECT_FALSE(m_cache->hasUncommittedWrites());
    m_cache->userDao()->insertOrReplaceUser(makeUser(1, QStringLiteral("a")));
    EXPECT_TRUE(m_cache->hasUncommittedWrites());
    // finishPass commits the pass, and the cache reports that commit exactly once.
    finishPass();
    EXPECT_EQ(committed, 1);
    EXPECT_FALSE(m_cache->hasUncommittedWrites());
}
