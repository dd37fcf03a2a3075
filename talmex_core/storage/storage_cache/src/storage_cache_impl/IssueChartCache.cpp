/*
 * Memoizes issue charts per normalized query. issueChart turns a query without rooms into one
 * listing every current room, then answers from the hash when that exact query was seen before.
 * Otherwise it asks the text message dao and stores the answer. Both text message hooks drop every
 * chart once an issue row is touched, since any chart may count it.
 */
#include "storage_cache_impl/IssueChartCache.h"

#include "storage_api/RoomDao.h"
#include "storage_api/TextMessageDao.h"
#include "storage_cache/StorageCache.h"

#include "room/RoomSet.h"
#include "text_message/TextMessage.h"

namespace storage_cache_impl {

namespace {

bool isIssue(const TextMessage& textMessage)
{
    return textMessage.textMessageType() == TextMessageType::Issue;
}

} // namespace

IssueChartCache::IssueChartCache(TextMessageDao* textMessageDao, StorageCache* storageCache)
    : m_textMessageDao(textMessageDao)
    , m_storageCache(storageCache)
{
}

IssueChart IssueChartCache::issueChart(const IssueChartQuery& query)
{
    // An empty room set becomes the ids of every room the room dao holds now, so a room added
    // later gives a different key and a fresh chart.
    FlatSet<qint64> roomIds = query.roomIds();
    if (roomIds.isEmpty())
        roomIds = m_storageCache->roomDao()->selectAllRooms().roomIds();
    const IssueChartQuery key(query.userIds(), roomIds, query.assigneeUserIds(), query.issueTypes(),
                              query.issueStatuses(), query.priorities(), query.includeUnassigned());
    const auto it = m_issueChartByQuery.constFind(key);
    if (it != m_issueChartByQuery.cend())
        return *it;
    const IssueChart chart = m_textMessageDao->selectIssueChart(key);
    m_issueChartByQuery.insert(key, chart);
    return chart;
}

void IssueChartCache::onTextMessageInsertedOrDeleted(const TextMessage& textMessage)
{
    if (isIssue(textMessage))
        clear();
}

void IssueChartCache::onTextMessageUpdated(const TextMessage& newTextMessage, const TextMessage& oldTextMessage)
{
    // Both sides are checked, so a message that stops or starts being an issue also empties the
    // cache.
    if (isIssue(oldTextMessage) || isIssue(newTextMessage))
        clear();
}

void IssueChartCache::clear()
{
    m_issueChartByQuery.clear();
}

qsizetype IssueChartCache::size() const
{
    return m_issueChartByQuery.size();
}

} // namespace storage_cache_impl
