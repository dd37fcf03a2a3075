#include "EngineFixture.h"

#include "charts/DiscussionChart.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "misc/TimeRange.h"
#include "storage_cache/StorageCache.h"

#include <gtest/gtest.h>

// History clearing as the server runs it, over the storage cache, whose
// discussion chart of a room also lists a comment that has replies among the
// top-level ids once it has followed those replies being written.
class HistoryClearingThroughCacheTest : public EngineFixture {
protected:
    HistoryClearingThroughCacheTest() { m_throughStorageCache = true; }

    // Clears [100, 400) of a room holding, by creation time:
    //   1 (200) <- 2 (250) <- 3 (260)      cleared with its whole discussion
    //   4 (50)  <- 5 (300) <- 6 (310)      kept: its top-level message lies before
    //   7 (350)                            cleared
    // with an attachment on each of 1, 2, 3 and 5.
    void clearWithChart(bool warm)
    {
        addUser(1);
        addUser(2);
        addPublicRoom(10, {1, 2});
        const TextMessage one = addTextMessage(1, 1, 10, 0, 200);
        addTextMessage(4, 2, 10, 0, 50);
        if (warm)
            m_engine->textMessageEngine()->getDiscussionChartByRoomId(10);
        const TextMessage two = addTextMessage(2, 2, 10, 1, 250);
        const TextMessage three = addTextMessage(3, 1, 10, 2, 260);
        const TextMessage five = addTextMessage(5, 1, 10, 4, 300);
        addTextMessage(6, 2, 10, 5, 310);
        addTextMessage(7, 1, 10, 0, 350);
        addAttachment(41, one);
        addAttachment(42, two);
        addAttachment(43, three);
        addAttachment(45, five);
        if (!warm)
            m_storageCache->clear();
        takeEvents();

        ASSERT_NO_THROW(m_engine->roomEngine()->clearChatHistory(10, TimeRange(100, 400)));

        EXPECT_EQ(takeEvents(), QStringList({
                                    "ChatHistoryClearedEngineEvent[m_roomId=10, m_deletedAttachmentIds.size()=3, "
                                    "m_usersToNotify={1,2}] {41,42,43}",
                                }));
        EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageIdToLastModifiedByRoomId(10).keys(),
                  QList<qint64>({4, 5, 6}));
        // What the cache answers is what the database holds.
        m_storageCache->clear();
        EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageIdToLastModifiedByRoomId(10).keys(),
                  QList<qint64>({4, 5, 6}));
    }
};

TEST_F(HistoryClearingThroughCacheTest, WithAWarmDiscussionChart)
{
    clearWithChart(true);
}

TEST_F(HistoryClearingThroughCacheTest, WithAColdDiscussionChart)
{
    clearWithChart(false);
}
