#pragma once

#include "sets/FlatSet.h"

#include <QByteArray>
#include <QMap>

class TextMessage;

// The reply structure of one room: its top-level messages, the replies of
// each parent and every message's creation time.
class DiscussionChart {
public:
    using RepliesByParentId = QMap<qint64, FlatSet<qint64>>;
    using CreatedUtcMillisByTextMessageId = QMap<qint64, qint64>;

    DiscussionChart() = default;
    DiscussionChart(qint64 roomId, const FlatSet<qint64>& topLevelTextMessageIds,
                    const RepliesByParentId& replyTextMessageIdsByParentId,
                    const CreatedUtcMillisByTextMessageId& createdUtcMillisByTextMessageId);

    bool isNull() const { return m_isNull; }
    qint64 roomId() const { return m_roomId; }
    const FlatSet<qint64>& topLevelTextMessageIds() const { return m_topLevelTextMessageIds; }
    // A parent has an entry exactly when it has at least one reply.
    const RepliesByParentId& replyTextMessageIdsByParentId() const { return m_replyTextMessageIdsByParentId; }
    const CreatedUtcMillisByTextMessageId& createdUtcMillisByTextMessageId() const
    {
        return m_createdUtcMillisByTextMessageId;
    }
    FlatSet<qint64> replyTextMessageIds(qint64 parentTextMessageId) const;
    bool hasReplies(qint64 parentTextMessageId) const;

    // Only the discussion-chart cache changes a chart, after the message has
    // been written. An update is applied as a deletion of the old version
    // followed by an insertion of the new one.
    void onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(const TextMessage& textMessage);
    void onTextMessageDeleted_usedByDiscussionChartCacheOnly(const TextMessage& textMessage);

    QByteArray toByteArray() const;
    static DiscussionChart fromByteArray(const QByteArray& bytes);

    friend bool operator==(const DiscussionChart& a, const DiscussionChart& b)
    {
        return a.m_isNull == b.m_isNull && a.m_roomId == b.m_roomId
            && a.m_topLevelTextMessageIds == b.m_topLevelTextMessageIds
            && a.m_replyTextMessageIdsByParentId == b.m_replyTextMessageIdsByParentId
            && a.m_createdUtcMillisByTextMessageId == b.m_createdUtcMillisByTextMessageId;
    }

private:
    bool canBeModifiedBy(const TextMessage& textMessage) const;

    bool m_isNull = true;
    qint64 m_roomId = 0;
    FlatSet<qint64> m_topLevelTextMessageIds;
    RepliesByParentId m_replyTextMessageIdsByParentId;
    CreatedUtcMillisByTextMessageId m_createdUtcMillisByTextMessageId;
};
