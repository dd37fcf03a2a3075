#pragma once

#include "storage_api/TextMessageDao.h"
#include "storage_cache_impl/DiscussionChartCache.h"
#include "storage_cache_impl/EntityIdToLastModifiedCache.h"
#include "storage_cache_impl/IssueChartCache.h"
#include "storage_cache_impl/SummaryChecksumCache.h"
#include "storage_cache_impl/TextMessageHash.h"
#include "storage_cache_impl/UnreadTextMessagesSummaryCache.h"
#include "storage_cache_impl/UserIdsByRoomIdCache.h"

#include <QString>

class StorageCache;

namespace storage_cache_impl {

// Text messages through memory: single messages by id (least recently used
// first out), each room's ids with their last-modified times, and five
// derived caches. Every write reaches the database first; the members follow
// only after it succeeded, and then with the row as stored.
class TextMessageCache : public TextMessageDao {
public:
    TextMessageCache(TextMessageDao* dao, StorageCache* storageCache);
    ~TextMessageCache() override;

    qint64 nextTextMessageId() override;
    void insertTextMessage(const TextMessage& textMessage) override;
    void updateTextMessage(const TextMessage& textMessage) override;
    void deleteTextMessageByTextMessageId(qint64 textMessageId) override;
    void deleteTextMessagesByUserId(qint64 userId) override;
    void deleteTextMessagesByRoomId(qint64 roomId) override;
    void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) override;
    TextMessage selectTextMessageByTextMessageId(qint64 textMessageId) override;
    qint64 selectRoomIdByTextMessageId(qint64 textMessageId) override;
    qint64 selectParentTextMessageIdByTextMessageId(qint64 textMessageId) override;
    TextMessage selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessage selectLastTopLevelTextMessageByRoomId(qint64 roomId) override;
    TextMessageSet selectTextMessagesByRoomIdsAndTextMessageType(const QList<qint64>& roomIds,
                                                                 TextMessageType textMessageType) override;
    IssueChart selectIssueChart(const IssueChartQuery& query) override;
    FlatSet<qint64> selectAllTextMessageIds() override;
    FlatSet<qint64> selectTextMessageIdsByUserId(qint64 userId) override;
    FlatSet<qint64> selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessageSet selectTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds) override;
    EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomId(qint64 roomId) override;
    EntityIdToLastModifiedMap selectTextMessageIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                 const EntityIdRange& range) override;
    QByteArray selectTextMessagePages(qint64 roomId, int pageSize) override;
    TextMessageSet selectTextMessagesAfter(qint64 roomId, qint64 textMessageId, int limit) override;
    TextMessageSet selectCommentsBefore(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                        int limit) override;
    TextMessageSet selectCommentsAfter(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                       int limit) override;
    void forEachCommentBeside(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId, bool isAfter,
                              int limit, const std::function<bool(const TextMessage&)>& onComment) override;
    void forEachTextMessageAfter(qint64 roomId, qint64 textMessageId, int limit,
                                 const std::function<bool(const TextMessage&)>& onRow) override;
    UnreadTextMessagesSummary selectUnreadTextMessagesSummary(qint64 userId) override;
    FlatSet<qint64> updateTextMessagesReadTimestamps(const QList<qint64>& textMessageIds, qint64 userId,
                                          qint64 readUtcMillis) override;
    FlatSet<qint64> markTextMessagesOfRoomAsRead(qint64 roomId, qint64 userId, qint64 readUtcMillis) override;
    FlatSet<qint64> selectUserIdsByRoomId(qint64 roomId) override;
    DiscussionChart selectDiscussionChartByRoomId(qint64 roomId) override;
    qint64 selectTextMessageCount() override;
    EntityIdRange selectTopLevelTextMessageIdRangeByCreatedTime(qint64 roomId, const TimeRange& range) override;

    // The user joined or left a room.
    void onMembershipChanged(qint64 userId);

    void clear();
    // The snapshot payload: unread summaries, discussion charts, page checksums.
    QByteArray toByteArray() const;
    // Restores the snapshot members; on false some may hold what they read.
    bool fromByteArray(const QByteArray& bytes);
    QString toString() const;

private:
    TextMessageDao* m_dao;
    TextMessageHash m_textMessageHash;
    EntityIdToLastModifiedCache m_textMessageIdToLastModifiedCache;
    UnreadTextMessagesSummaryCache m_unreadTextMessagesSummaryCache;
    SummaryChecksumCache m_textMessageSummaryChecksumCache;
    UserIdsByRoomIdCache m_userIdsByRoomIdCache;
    DiscussionChartCache m_discussionChartCache;
    IssueChartCache m_issueChartCache;
};

} // namespace storage_cache_impl
