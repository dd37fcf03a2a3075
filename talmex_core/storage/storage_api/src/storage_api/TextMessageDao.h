#pragma once

#include "sets/FlatSet.h"

#include <QByteArray>
#include <QList>

#include <functional>

class DiscussionChart;
class EntityIdRange;
class EntityIdToLastModifiedMap;
class IssueChart;
class IssueChartQuery;
class TextMessage;
class TextMessageSet;
class TextMessageType;
class TimeRange;
class UnreadTextMessagesSummary;

// Text messages of every room: top-level messages (parent id below 1) and the
// comments of their discussions. Read times and reactions live inside each
// message's properties.
class TextMessageDao {
public:
    virtual ~TextMessageDao() = default;

    virtual qint64 nextTextMessageId() = 0;
    // A plain insert: an id that is stored already fails.
    virtual void insertTextMessage(const TextMessage& textMessage) = 0;
    virtual void updateTextMessage(const TextMessage& textMessage) = 0;
    virtual void deleteTextMessageByTextMessageId(qint64 textMessageId) = 0;
    virtual void deleteTextMessagesByUserId(qint64 userId) = 0;
    virtual void deleteTextMessagesByRoomId(qint64 roomId) = 0;
    virtual void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) = 0;
    virtual TextMessage selectTextMessageByTextMessageId(qint64 textMessageId) = 0;
    // The room of the message, read without its text or properties; 0 when
    // there is no such message.
    virtual qint64 selectRoomIdByTextMessageId(qint64 textMessageId) = 0;
    // The parent of the message, read without its text or properties; 0 when
    // there is no such message.
    virtual qint64 selectParentTextMessageIdByTextMessageId(qint64 textMessageId) = 0;
    virtual TextMessage selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessage selectLastTopLevelTextMessageByRoomId(qint64 roomId) = 0;
    virtual TextMessageSet selectTextMessagesByRoomIdsAndTextMessageType(const QList<qint64>& roomIds,
                                                                         TextMessageType textMessageType) = 0;
    virtual IssueChart selectIssueChart(const IssueChartQuery& query) = 0;
    virtual FlatSet<qint64> selectAllTextMessageIds() = 0;
    virtual FlatSet<qint64> selectTextMessageIdsByUserId(qint64 userId) = 0;
    virtual FlatSet<qint64> selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId) = 0;
    virtual TextMessageSet selectTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds) = 0;
    virtual EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomId(qint64 roomId) = 0;
    virtual EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                         const EntityIdRange& range) = 0;
    // The checksum over the room's pages of pageSize messages.
    virtual QByteArray selectTextMessagePages(qint64 roomId, int pageSize) = 0;
    // The limit newest messages of the room above the id, ascending.
    virtual TextMessageSet selectTextMessagesAfter(qint64 roomId, qint64 textMessageId, int limit) = 0;
    virtual TextMessageSet selectCommentsBefore(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                                int limit) = 0;
    virtual TextMessageSet selectCommentsAfter(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                               int limit) = 0;
    // The comments of selectCommentsAfter (isAfter) or selectCommentsBefore,
    // nearest to the id first, handed to onComment one row at a time as
    // they are read, until it returns false: the rows after that are never
    // read. onComment may read other data, yet not step this listing anew:
    // the statement is the one in use.
    virtual void forEachCommentBeside(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, bool isAfter,
                                      int limit, const std::function<bool(const TextMessage&)>& onComment) = 0;
    // The messages of selectTextMessagesAfter, newest first, handed to onRow
    // one row at a time as they are read, until it returns false (as
    // forEachCommentBeside does).
    virtual void forEachTextMessageAfter(qint64 roomId, qint64 textMessageId, int limit,
                                         const std::function<bool(const TextMessage&)>& onRow) = 0;
    virtual UnreadTextMessagesSummary selectUnreadTextMessagesSummary(qint64 userId) = 0;
    // Stamps the user's read time into each message; nothing else changes.
    // Returns the ids of the messages stamped: absent ones and ones whose
    // properties cannot be read are left out.
    virtual FlatSet<qint64> updateTextMessagesReadTimestamps(const QList<qint64>& textMessageIds, qint64 userId,
                                                             qint64 readUtcMillis) = 0;
    // Stamps every message of the room the user has not read; returns their ids.
    virtual FlatSet<qint64> markTextMessagesOfRoomAsRead(qint64 roomId, qint64 userId, qint64 readUtcMillis) = 0;
    // The authors of the room's messages.
    virtual FlatSet<qint64> selectUserIdsByRoomId(qint64 roomId) = 0;
    virtual DiscussionChart selectDiscussionChartByRoomId(qint64 roomId) = 0;
    virtual qint64 selectTextMessageCount() = 0;
    // The ids of the first and the last top-level message created in the time
    // range; the null range when either is missing.
    virtual EntityIdRange selectTopLevelTextMessageIdRangeByCreatedTime(qint64 roomId, const TimeRange& range) = 0;
};
