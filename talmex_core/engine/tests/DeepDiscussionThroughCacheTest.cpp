#include "EngineFixture.h"

#include "engine/TextMessageEngine.h"
#include "storage_api/TextMessageDao.h"
#include "storage_cache/StorageCache.h"
#include "text_message/TextMessageProperties.h"

#include <gtest/gtest.h>

// A discussion whose replies each answer the one before: deleting it must not
// take one stack frame per level.
class DeepDiscussionThroughCacheTest : public EngineFixture {
protected:
    DeepDiscussionThroughCacheTest() { m_throughStorageCache = true; }

    // Message 1 is top-level; message i + 1 replies to message i, up to kDepth + 1.
    static constexpr int kDepth = 10000;

    void plantChain()
    {
        addUser(1);
        addPublicRoom(10, {1});
        TextMessageDao* dao = m_storageCache->textMessageDao();
        for (qint64 id = 1; id <= kDepth + 1; ++id)
            dao->insertTextMessage(TextMessage(id, 1, 10, id - 1, TextMessageType::Regular, TextMarkupType::TextPlain,
                                               QStringLiteral("r"), TextMessageProperties(), id, id));
        // A sibling reply on the way down goes before its parent too.
        addTextMessage(kDepth + 2, 1, 10, 2);
        takeEvents();
    }
};

TEST_F(DeepDiscussionThroughCacheTest, DeletingTheTopLevelMessageDeletesEveryLevelDeepestFirst)
{
    plantChain();

    ASSERT_NO_THROW(m_engine->textMessageEngine()->deleteTextMessage(1));

    const QStringList events = takeEvents();
    ASSERT_EQ(events.size(), kDepth + 2);
    EXPECT_EQ(events.first(), QStringLiteral("TextMessageDeletedEngineEvent %1").arg(kDepth + 1));
    // ... down to 3, then 3's sibling, then 2 and 1.
    EXPECT_EQ(events.mid(kDepth - 2), QStringList({
                                          QStringLiteral("TextMessageDeletedEngineEvent 3"),
                                          QStringLiteral("TextMessageDeletedEngineEvent %1").arg(kDepth + 2),
                                          QStringLiteral("TextMessageDeletedEngineEvent 2"),
                                          QStringLiteral("TextMessageDeletedEngineEvent 1"),
                                      }));
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageCount(), 0);
}

TEST_F(DeepDiscussionThroughCacheTest, DeletingTheRoomsMessagesGetsThroughTheChain)
{
    plantChain();

    ASSERT_NO_THROW(m_engine->textMessageEngine()->deleteTextMessagesByRoomId(10));

    EXPECT_EQ(takeEvents().size(), kDepth + 2);
    EXPECT_EQ(m_engine->textMessageEngine()->getTextMessageCount(), 0);
}
