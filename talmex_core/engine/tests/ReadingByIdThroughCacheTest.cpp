#include "EngineFixture.h"

#include "engine/TextMessageEngine.h"
#include "storage_cache/StorageCache.h"
#include "text_message/TextMessageSet.h"

#include <gtest/gtest.h>

// Reads by id and read times name messages by id, any id: those of rooms the
// user is not in are passed over by their room alone, so naming them costs
// no reading of their texts (nor a place among the messages held in memory).
class ReadingByIdThroughCacheTest : public EngineFixture {
protected:
    ReadingByIdThroughCacheTest() { m_throughStorageCache = true; }

    void SetUp() override
    {
        EngineFixture::SetUp();
        addUser(1);
        addUser(2);
        addPublicRoom(10, {1, 2});
        addPublicRoom(11, {2});
        for (qint64 id = 100; id < 103; ++id)
            addTextMessage(id, 2, 10);
        for (qint64 id = 200; id < 230; ++id)
            addTextMessage(id, 2, 11);
        m_storageCache->clear();
        takeEvents();
    }

    bool holds(qsizetype count) const
    {
        return m_storageCache->toString().contains(QStringLiteral("m_textMessageHash.size()=%1,").arg(count));
    }

    QList<qint64> ownAndForeignIds() const
    {
        QList<qint64> ids{100, 101, 102};
        for (qint64 id = 200; id < 230; ++id)
            ids.append(id);
        return ids;
    }
};

TEST_F(ReadingByIdThroughCacheTest, MessagesOfOtherRoomsAreNotRead)
{
    TextMessageEngine* textMessageEngine = m_engine->textMessageEngine();
    const TextMessageSet read = textMessageEngine->getTextMessagesByTextMessageIdsAndUserId(ownAndForeignIds(), 1);
    EXPECT_EQ(read.size(), 3);
    EXPECT_TRUE(holds(3)) << m_storageCache->toString().toStdString();

    m_storageCache->clear();
    QMap<qint64, qint64> readTimes;
    for (qint64 id : ownAndForeignIds())
        readTimes.insert(id, 1000);
    textMessageEngine->setReadTimestamp(1, readTimes);
    // The three of room 10 were read, and dropped again once rewritten.
    EXPECT_TRUE(holds(0)) << m_storageCache->toString().toStdString();
    EXPECT_EQ(textMessageEngine->getTextMessageByTextMessageId(101).properties().m_textMessageReadTimestamps.value(1),
              1000);
    EXPECT_FALSE(
        textMessageEngine->getTextMessageByTextMessageId(201).properties().m_textMessageReadTimestamps.contains(1));
    EXPECT_TRUE(holds(2)) << m_storageCache->toString().toStdString();
}
