#include "support/Population.h"

#include "storage_cache_impl/AttachmentHash.h"
#include "storage_cache_impl/TextMessageHash.h"

using namespace storage_cache_test;

namespace {

// Ids 1..count of one kind, stored through the bare storage in one pass.
class LruLimitTest : public StorageCacheTest {
protected:
    void SetUp() override
    {
        StorageCacheTest::SetUp();
        m_bare->userDao()->insertOrReplaceUser(makeUser(1, "ann"));
        m_bare->roomDao()->insertOrReplaceRoom(makeRoom(11, "room"));
    }

    bool holds(const char* sizeLabel, qsizetype count) const
    {
        return m_cache->toString().contains(QLatin1String(sizeLabel) + QString::number(count) + QLatin1Char(','));
    }
};

// The same eviction rule for both bounded tables: read A, then limit - 1
// others, A again, then one more: the second one read is evicted, A stays.
struct LruCase {
    const char* name;
    qsizetype limit;
    const char* sizeLabel;
    std::function<void(Storage&, qint64 count)> store;
    std::function<QString(Storage&, qint64 id)> read;
    std::function<void(Storage&, qint64 id)> changeBehind;
};

} // namespace

TEST_F(LruLimitTest, TheLeastRecentlyUsedEntryGoesFirstAtTheLimit)
{
    const std::vector<LruCase> cases{
        {"text messages", storage_cache_impl::TextMessageHash::MaxSize, "m_textMessageHash.size()=",
         [](Storage& s, qint64 count) {
             for (qint64 id = 1; id <= count; ++id)
                 s.textMessageDao()->insertTextMessage(makeMessage(id, 1, 11));
         },
         [](Storage& s, qint64 id) { return s.textMessageDao()->selectTextMessageByTextMessageId(id).toString(); },
         [](Storage& s, qint64 id) {
             TextMessage changed = makeMessage(id, 1, 11);
             changed.setText(QStringLiteral("changed"));
             s.textMessageDao()->updateTextMessage(changed);
         }},
        {"attachments", storage_cache_impl::AttachmentHash::MaxSize, "m_hash.size()=",
         [](Storage& s, qint64 count) {
             if (s.textMessageDao()->selectTextMessageByTextMessageId(1).isNull())
                 s.textMessageDao()->insertTextMessage(makeMessage(1, 1, 11));
             for (qint64 id = 1; id <= count; ++id)
                 s.attachmentDao()->insertAttachment(makeAttachment(id, 1, 11));
         },
         [](Storage& s, qint64 id) { return s.attachmentDao()->selectAttachmentByAttachmentId(id).toString(); },
         [](Storage& s, qint64 id) { s.attachmentDao()->updateAttachment(makeAttachment(id, 1, 11, 99)); }},
    };
    for (const LruCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_cache->clear();
        const qint64 count = c.limit + 1;
        c.store(*m_bare, count);
        const QString original = c.read(*m_cache, 1);
        for (qint64 id = 2; id <= c.limit; ++id)
            c.read(*m_cache, id);
        EXPECT_TRUE(holds(c.sizeLabel, c.limit)) << m_cache->toString().toStdString();
        c.read(*m_cache, 1);            // a hit: 1 becomes the most recent
        c.read(*m_cache, count);        // a load beyond the limit evicts 2
        EXPECT_TRUE(holds(c.sizeLabel, c.limit)) << m_cache->toString().toStdString();
        c.read(*m_cache, count + 100);  // an absent id is not held
        EXPECT_TRUE(holds(c.sizeLabel, c.limit)) << m_cache->toString().toStdString();

        // Changed behind the cache: a held entry still answers the old
        // value, an evicted one is read again.
        for (qint64 id : {1, 2, 3})
            c.changeBehind(*m_bare, id);
        EXPECT_EQ(c.read(*m_cache, 1), original);
        EXPECT_NE(c.read(*m_cache, 3), c.read(*m_bare, 3));
        EXPECT_EQ(c.read(*m_cache, 2), c.read(*m_bare, 2));
    }
}

// Messages of a million characters are held only up to the bytes of the
// bound, the least recently used going first as at the count's limit; small
// messages still fill the table up to its count.
TEST_F(LruLimitTest, LargeMessagesAreHeldUpToTheBytesOfTheBound)
{
    using storage_cache_impl::TextMessageHash;
    const QString large(1000000, QLatin1Char('m'));
    constexpr qint64 kLarge = 40;
    for (qint64 id = 1; id <= kLarge; ++id) {
        TextMessage message = makeMessage(id, 1, 11);
        message.setText(large);
        m_bare->textMessageDao()->insertTextMessage(message);
    }
    // What one of them takes: its text in memory and its properties.
    const qsizetype oneMessageBytes = qsizetype(large.size()) * 2 + makeMessage(1, 1, 11).properties().toByteArray().size();
    const qsizetype heldAtMost = TextMessageHash::MaxHeldBytes / oneMessageBytes;
    ASSERT_LT(heldAtMost, kLarge);
    for (qint64 id = 1; id <= kLarge; ++id)
        ASSERT_EQ(m_cache->textMessageDao()->selectTextMessageByTextMessageId(id).text().size(), large.size()) << id;
    EXPECT_TRUE(holds("m_textMessageHash.size()=", heldAtMost)) << m_cache->toString().toStdString();
    // The oldest went first: changed behind the cache, the last one read
    // still answers from memory, the first is read again from the database
    // (small now, it joins the large ones within the bound).
    m_bare->textMessageDao()->updateTextMessage(makeMessage(1, 1, 11));
    m_bare->textMessageDao()->updateTextMessage(makeMessage(kLarge, 1, 11));
    EXPECT_EQ(m_cache->textMessageDao()->selectTextMessageByTextMessageId(kLarge).text(), large);
    EXPECT_NE(m_cache->textMessageDao()->selectTextMessageByTextMessageId(1).text(), large);
    EXPECT_TRUE(holds("m_textMessageHash.size()=", heldAtMost + 1)) << m_cache->toString().toStdString();

    // Small ones fill the table to its count once the large ones are gone.
    m_cache->clear();
    for (qint64 id = kLarge + 1; id <= kLarge + 2000; ++id)
        m_bare->textMessageDao()->insertTextMessage(makeMessage(id, 1, 11));
    for (qint64 id = kLarge + 1; id <= kLarge + 2000; ++id)
        m_cache->textMessageDao()->selectTextMessageByTextMessageId(id);
    EXPECT_TRUE(holds("m_textMessageHash.size()=", 2000)) << m_cache->toString().toStdString();
}
