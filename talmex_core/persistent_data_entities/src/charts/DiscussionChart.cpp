/*
 * Implements DiscussionChart, the reply structure of one room, and its incremental upkeep. Insert
 * and delete hooks first pass a guard that rejects null charts and messages of other rooms. They
 * then edit three linked structures: the top-level id set, the parent-to-replies map and the
 * creation-time map. Byte conversion is delegated to DiscussionChartSerializer.
 */
#include "charts/DiscussionChart.h"

#include "charts/DiscussionChartSerializer.h"
#include "text_message/TextMessage.h"

#include <QDebug>

DiscussionChart::DiscussionChart(qint64 roomId, const FlatSet<qint64>& topLevelTextMessageIds,
                                 const RepliesByParentId& replyTextMessageIdsByParentId,
                                 const CreatedUtcMillisByTextMessageId& createdUtcMillisByTextMessageId)
    : m_isNull(false),
      m_roomId(roomId),
      m_topLevelTextMessageIds(topLevelTextMessageIds),
      m_replyTextMessageIdsByParentId(replyTextMessageIdsByParentId),
      m_createdUtcMillisByTextMessageId(createdUtcMillisByTextMessageId)
{
}

// A parent without replies gives an empty set, since it has no map entry.
FlatSet<qint64> DiscussionChart::replyTextMessageIds(qint64 parentTextMessageId) const
{
    return m_replyTextMessageIdsByParentId.value(parentTextMessageId);
}

// This is correct only because the delete hook removes a parent's entry once its last reply is
// gone.
bool DiscussionChart::hasReplies(qint64 parentTextMessageId) const
{
    return m_replyTextMessageIdsByParentId.contains(parentTextMessageId);
}

// Logs and refuses changes when the chart is null or the message belongs to another room, so a
// chart never mixes rooms.
bool DiscussionChart::canBeModifiedBy(const TextMessage& textMessage) const
{
    if (m_isNull) {
        qCritical() << "The modifier method cannot be called on a null DiscussionChart.";
        return false;
    }
    if (textMessage.roomId() != m_roomId) {
        qCritical() << "Wrong roomId";
        return false;
    }
    return true;
}

void DiscussionChart::onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(const TextMessage& textMessage)
{
    if (!canBeModifiedBy(textMessage))
        return;
    const qint64 textMessageId = textMessage.textMessageId();
    if (textMessage.isInDiscussion()) {
        // A reply also makes its parent top-level.
        m_topLevelTextMessageIds.insert(textMessage.parentTextMessageId());
        // operator[] creates the parent's set on its first reply.
        m_replyTextMessageIdsByParentId[textMessage.parentTextMessageId()].insert(textMessageId);
    } else {
        m_topLevelTextMessageIds.insert(textMessageId);
    }
    // Overwrites any earlier time recorded for the same id.
    m_createdUtcMillisByTextMessageId.insert(textMessageId, textMessage.createdUtcMillis());
}

void DiscussionChart::onTextMessageDeleted_usedByDiscussionChartCacheOnly(const TextMessage& textMessage)
{
    if (!canBeModifiedBy(textMessage))
        return;
    const qint64 textMessageId = textMessage.textMessageId();
    // Only this id is removed, and for a reply that removal has no effect. Deleting a reply leaves
    // its parent top-level, and deleting a parent does not touch a reply-map entry keyed by it.
    m_topLevelTextMessageIds.remove(textMessageId);
    if (textMessage.isInDiscussion()) {
        const auto it = m_replyTextMessageIdsByParentId.find(textMessage.parentTextMessageId());
        if (it != m_replyTextMessageIdsByParentId.end()) {
            it->remove(textMessageId);
            // Erasing the emptied set keeps the one-entry-per-parent-with-replies rule. For
            // example, with reply 7 of parent 3 inserted, the map is {3:{7}}; deleting 7 removes
            // key 3 entirely, while top-level stays {3}.
            if (it->isEmpty())
                m_replyTextMessageIdsByParentId.erase(it);
        }
    }
    m_createdUtcMillisByTextMessageId.remove(textMessageId);
}

QByteArray DiscussionChart::toByteArray() const
{
    return DiscussionChartSerializer::toByteArray(*this);
}

DiscussionChart DiscussionChart::fromByteArray(const QByteArray& bytes)
{
    return DiscussionChartSerializer::fromByteArray(bytes);
}
