/*
 * Keeps one discussion chart per room asked for, loaded from the text message DAO on a miss and
 * then changed in place by the message hooks, and writes or restores the whole table as bytes for
 * the storage snapshot. Hooks never load a room; a room not held is read fresh later, message
 * included.
 */
#include "storage_cache_impl/DiscussionChartCache.h"

#include "storage_api/TextMessageDao.h"
#include "storage_cache_impl/StorageCacheUtil.h"

#include "text_message/TextMessage.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"


namespace storage_cache_impl {

DiscussionChartCache::DiscussionChartCache(TextMessageDao* textMessageDao)
    : m_textMessageDao(textMessageDao)
{
}

DiscussionChart DiscussionChartCache::discussionChart(qint64 roomId)
{
    const auto it = m_discussionChartByRoomId.constFind(roomId);
    if (it != m_discussionChartByRoomId.cend())
        return *it;
    const DiscussionChart chart = m_textMessageDao->selectDiscussionChartByRoomId(roomId);
    m_discussionChartByRoomId.insert(roomId, chart);
    return chart;
}

void DiscussionChartCache::onTextMessageInserted(const TextMessage& textMessage)
{
    // find, not constFind, because the chart is changed in place inside the hash.
    const auto it = m_discussionChartByRoomId.find(textMessage.roomId());
    if (it != m_discussionChartByRoomId.end())
        it->onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(textMessage);
}

void DiscussionChartCache::onTextMessageUpdated(const TextMessage& newTextMessage, const TextMessage& oldTextMessage)
{
    // Delete then insert, so a message moved between rooms leaves the old room's chart and joins
    // the new one's.
    onTextMessageDeleted(oldTextMessage);
    onTextMessageInserted(newTextMessage);
}

void DiscussionChartCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    const auto it = m_discussionChartByRoomId.find(textMessage.roomId());
    if (it != m_discussionChartByRoomId.end())
        it->onTextMessageDeleted_usedByDiscussionChartCacheOnly(textMessage);
}

void DiscussionChartCache::clear()
{
    m_discussionChartByRoomId.clear();
}

qsizetype DiscussionChartCache::size() const
{
    return m_discussionChartByRoomId.size();
}

QByteArray DiscussionChartCache::toByteArray() const
{
    ArgList args;
    // The bytes alternate room id and chart bytes, the order fromByteArray reads them back in.
    for (auto it = m_discussionChartByRoomId.cbegin(); it != m_discussionChartByRoomId.cend(); ++it) {
        args.append(it.key());
        args.append(it->toByteArray());
    }
    return args.toByteArray();
}

bool DiscussionChartCache::fromByteArray(const QByteArray& bytes)
{
    QHash<qint64, DiscussionChart> table;
    const bool read = StorageCacheUtil::readEach(bytes, [&table](ArgReader& reader) {
        const qint64 roomId = reader.readInt64();
        const DiscussionChart chart = DiscussionChart::fromByteArray(reader.readByteArray());
        // A reader error or a chart that does not parse rejects the entry, keeping every held
        // chart non-null.
        if (reader.hasError() || chart.isNull())
            return false;
        table.insert(roomId, chart);
        return true;
    });
    // The table is built aside and assigned only on success, so a bad snapshot leaves the held
    // charts as they were.
    if (read)
        m_discussionChartByRoomId = table;
    return read;
}

} // namespace storage_cache_impl
