#pragma once

#include "charts/IssueChart.h"
#include "charts/IssueChartQuery.h"

#include <QHash>

class StorageCache;
class TextMessage;
class TextMessageDao;

namespace storage_cache_impl {

// Issue charts by query, kept until any issue changes. A query without rooms
// stands for every room and is keyed by the explicit list of all rooms.
class IssueChartCache {
public:
    IssueChartCache(TextMessageDao* textMessageDao, StorageCache* storageCache);

    IssueChart issueChart(const IssueChartQuery& query);
    void onTextMessageInsertedOrDeleted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& newTextMessage, const TextMessage& oldTextMessage);
    void clear();
    qsizetype size() const;

private:
    TextMessageDao* m_textMessageDao;
    QHash<IssueChartQuery, IssueChart> m_issueChartByQuery;
    StorageCache* m_storageCache;
};

} // namespace storage_cache_impl
