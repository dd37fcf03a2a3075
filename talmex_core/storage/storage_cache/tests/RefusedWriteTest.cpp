#include "support/Population.h"

#include "misc/DataLayerException.h"

#include "TestUtil.h"

using namespace storage_cache_test;

namespace {

class RefusedWriteTest : public StorageCacheTest {
protected:
    void SetUp() override
    {
        StorageCacheTest::SetUp();
        createPopulation(*m_cache);
        expectSameReads(*m_cache, *m_bare, populationReads());
    }
};

} // namespace

// A guarded write that finds its row missing (or present, for an insert)
// fails like a database write after its log record and changes nothing.
TEST_F(RefusedWriteTest, RefusedGuardedWritesThrowAfterTheirLogRecordAndChangeNothing)
{
    struct Case {
        const char* name;
        std::function<void(Storage&)> write;
        const char* logged;
    };
    TextMessage existing = makeMessage(101, 3, 12);
    existing.setText(QStringLiteral("replacement"));
    const std::vector<Case> cases{
        {"insert of a stored id", [existing](Storage& s) { s.textMessageDao()->insertTextMessage(existing); },
         "TextMessage already exists in database."},
        {"update of a missing id", [](Storage& s) { s.textMessageDao()->updateTextMessage(makeMessage(999, 1, 11)); },
         "TextMessage not found in database."},
        {"delete of a missing id", [](Storage& s) { s.textMessageDao()->deleteTextMessageByTextMessageId(999); },
         "TextMessage not found in database."},
        {"update of a missing attachment",
         [](Storage& s) { s.attachmentDao()->updateAttachment(makeAttachment(999, 101, 11)); },
         "Attachment not found by attachmentId 999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        EXPECT_THROW(c.write(*m_cache), DataLayerException);
        EXPECT_TRUE(log.contains(c.logged)) << log.messages().join('\n').toStdString();
        expectSameReads(*m_cache, *m_bare, populationReads());
    }
    EXPECT_EQ(m_bare->textMessageDao()->selectTextMessageByTextMessageId(101).text(), "message 101");
}

TEST_F(RefusedWriteTest, AFailedDatabaseWriteLeavesEveryCacheAsTheDatabase)
{
    // A message of a room that does not exist, and an attachment whose id is
    // taken: the database refuses both.
    EXPECT_THROW(m_cache->textMessageDao()->insertTextMessage(makeMessage(301, 1, 99)), DataLayerException);
    EXPECT_THROW(m_cache->attachmentDao()->insertAttachment(makeAttachment(501, 102, 11)), DataLayerException);
    // An attachment that still has a transfer task cannot go.
    EXPECT_THROW(m_cache->attachmentDao()->deleteAttachmentByAttachmentId(501), DataLayerException);
    EXPECT_THROW(m_cache->textMessageDao()->deleteTextMessageByTextMessageId(101), DataLayerException);
    expectSameReads(*m_cache, *m_bare, populationReads());
}

TEST_F(RefusedWriteTest, AnUnreadSummaryIsKeptOnlyOnceItsReadSucceeded)
{
    m_cache->clear();
    finishPass();
    execElsewhere(m_path, "ALTER TABLE USER_TO_ROOM_RELATION RENAME TO HIDDEN_RELATION");
    EXPECT_THROW(m_cache->textMessageDao()->selectUnreadTextMessagesSummary(2), DataLayerException);
    EXPECT_TRUE(m_cache->toString().contains("m_unreadTextMessagesSummaryCache.size()=0"));
    execElsewhere(m_path, "ALTER TABLE HIDDEN_RELATION RENAME TO USER_TO_ROOM_RELATION");
    EXPECT_EQ(fingerprint(m_cache->textMessageDao()->selectUnreadTextMessagesSummary(2)),
              fingerprint(m_bare->textMessageDao()->selectUnreadTextMessagesSummary(2)));
    EXPECT_FALSE(m_cache->textMessageDao()->selectUnreadTextMessagesSummary(2).unreadTextMessageIdsByRoomId().isEmpty());
}
