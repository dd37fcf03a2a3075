#pragma once

#include "charts/DiscussionChart.h"

#include <QByteArray>
#include <QHash>

class TextMessage;
class TextMessageDao;

namespace storage_cache_impl {

// Per room asked for, its discussion chart, changed in place as messages are
// stored, changed and deleted. Every chart held is non-null and of its room.
class DiscussionChartCache {
public:
    explicit DiscussionChartCache(TextMessageDao* textMessageDao);

    DiscussionChart discussionChart(qint64 roomId);
    void onTextMessageInserted(const TextMessage& textMessage);
    void onTextMessageUpdated(const TextMessage& newTextMessage, const TextMessage& oldTextMessage);
    void onTextMessageDeleted(const TextMessage& textMessage);
    void clear();
    qsizetype size() const;

    QByteArray toByteArray() const;
    // Replaces the table only when every chart reads.
    bool fromByteArray(const QByteArray& bytes);

private:
    TextMessageDao* m_textMessageDao;
    QHash<qint64, DiscussionChart> m_discussionChartByRoomId;
};

} // namespace storage_cache_impl
