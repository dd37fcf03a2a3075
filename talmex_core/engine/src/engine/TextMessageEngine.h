#pragma once

#include "sets/FlatSet.h"

#include <QList>
#include <QMap>
#include <QObject>

#include <functional>

class DiscussionChart;
class EntityIdRange;
class IssueChart;
class IssueChartQuery;
class QByteArray;
class TextMarkupType;
class TextMessage;
class TextMessageProperties;
class TextMessageSet;
class TextMessageType;
class UnreadTextMessagesSummary;

// Text messages and their discussions: creation, change, merge of lists,
// deletion with comments and attachments, read state, and the look-ups.
class TextMessageEngine : public QObject {
public:
    explicit TextMessageEngine(QObject* parent) : QObject(parent) {}

    virtual qint64 nextTextMessageId() = 0;
    // False (and logged) when nothing was stored: an id in use, an author,
    // room or parent that does not exist.
    virtual bool createTextMessage(const TextMessage& textMessage) = 0;
    // Builds a new message now, read by its author; returns its id, or -1
    // when nothing was stored (the id it drew is used up all the same).
    virtual qint64 createTextMessage(qint64 userId, qint64 roomId, qint64 parentTextMessageId,
                                     TextMessageType textMessageType, TextMarkupType textMarkupType,
                                     const QString& text, const TextMessageProperties& properties) = 0;
    virtual void updateTextMessage(const TextMessage& textMessage) = 0;
    virtual void createOrUpdateTextMessages(const QList<TextMessage>& textMessages) = 0;
    // Deletes the message with its comments and attachments.
    virtual void deleteTextMessage(qint64 textMessageId) = 0;
    virtual void deleteTextMessagesByUserId(qint64 userId) = 0;
    virtual void deleteTextMessagesByRoomId(qint64 roomId) = 0;
    virtual void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) = 0;
    virtual TextMessage getTextMessageByTextMessageId(qint64 textMessageId) = 0;
    virtual TextMessage getPreviousTextMessage(qint64 textMessageId) = 0;
    virtual TextMessage getLastTextMessageByRoomId(qint64 roomId) = 0;
    virtual TextMessage getLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessage getLastTopLevelTextMessageByRoomId(qint64 roomId) = 0;
    virtual TextMessage getLastTopLevelTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessage getLastTextMessageByUserIdInDiscussion(qint64 userId, qint64 topLevelTextMessageId) = 0;
    // Only messages of rooms the user belongs to.
    virtual TextMessageSet getTextMessagesByTextMessageIdsAndUserId(const QList<qint64>& textMessageIds,
                                                                    qint64 userId) = 0;
    // The messages of getTextMessagesByTextMessageIdsAndUserId in the order
    // of the ids, read one at a time and handed to onRow until it returns
    // false: the ids after that are never read.
    virtual void forEachTextMessageByIdsAndUserId(const QList<qint64>& textMessageIds, qint64 userId,
                                                  const std::function<bool(const TextMessage&)>& onRow) = 0;
    virtual QList<TextMessage> getTextMessagesByRoomIdsAndTextMessageType(const QList<qint64>& roomIds,
                                                                          TextMessageType textMessageType) = 0;
    virtual IssueChart getIssueChart(const IssueChartQuery& query) = 0;
    // Ids of the meetings in the user's rooms, by start time.
    virtual QList<qint64> getMeetingTextMessagesByUserId(qint64 userId) = 0;
    virtual QMap<qint64, qint64> getTextMessageIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                               const EntityIdRange& range) = 0;
    virtual QMap<qint64, qint64> getTextMessageIdToLastModifiedByRoomId(qint64 roomId) = 0;
    virtual DiscussionChart getDiscussionChartByRoomId(qint64 roomId) = 0;
    virtual FlatSet<qint64> getDiscussionTextMessageIds(qint64 topLevelTextMessageId) = 0;
    virtual FlatSet<qint64> getDiscussionUserIds(qint64 topLevelTextMessageId) = 0;
    virtual QByteArray getTextMessageSummaryChecksum(qint64 roomId, int pageSize) = 0;
    virtual QList<TextMessage> getTextMessagesAfter(qint64 roomId, qint64 textMessageId, int limit) = 0;
    // The messages of getTextMessagesAfter, newest first, handed to onRow one
    // at a time as they are read until it returns false; the rows after that
    // are never read.
    virtual void forEachTextMessageAfter(qint64 roomId, qint64 textMessageId, int limit,
                                         const std::function<bool(const TextMessage&)>& onRow) = 0;
    virtual QList<TextMessage> getCommentsBefore(qint64 roomId, qint64 topLevelTextMessageId, qint64 textMessageId,
                                                 int limit) = 0;
    virtual QList<TextMessage> getCommentsAfter(qint64 roomId, qint64 topLevelTextMessageId, qint64 textMessageId,
                                                int limit) = 0;
    // The comments of getCommentsAfter (isAfter) or getCommentsBefore,
    // nearest to the id first, handed to onComment one at a time as they are
    // read until it returns false; the rows after that are never read.
    virtual void forEachCommentBeside(qint64 roomId, qint64 topLevelTextMessageId, qint64 textMessageId,
                                      bool isAfter, int limit,
                                      const std::function<bool(const TextMessage&)>& onComment) = 0;
    // Stores the given read times (clamped to [0, now]) of messages in the
    // reader's rooms.
    virtual void setReadTimestamp(qint64 readerUserId, const QMap<qint64, qint64>& textMessageIdToReadTime) = 0;
    virtual UnreadTextMessagesSummary getUnreadTextMessagesSummary(qint64 userId) = 0;
    virtual void markTextMessagesAsRead(const QList<qint64>& textMessageIds, qint64 userId) = 0;
    virtual void markAllTextMessagesOfRoomAsRead(qint64 roomId, qint64 userId) = 0;
    virtual QList<qint64> getAuthorUserIdsByRoomId(qint64 roomId) = 0;
    virtual qint64 getTextMessageCount() = 0;
};
