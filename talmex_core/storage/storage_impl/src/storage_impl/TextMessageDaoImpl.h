/*
 * Declares the TextMessageDao implementation that the rest of the program reaches through the
 * interface. Its constructor takes a DaoContext pointer, and every override shares that one
 * pointer, which is the class's only state. The DAO is therefore only as usable as the context it
 * was built with. DaoContext is only forward-declared here, so including this header never needs
 * that class's definition.
 */
#pragma once

#include "storage_api/TextMessageDao.h"

namespace storage_impl {

// A forward declaration is enough because the header only stores and passes a pointer to
// DaoContext. Code that calls into the context must include its full header itself.
class DaoContext;

// Text messages in the table TEXT_MESSAGE. The text is stored as UTF-8 bytes
// (a BLOB value), the properties record as its byte form.
class TextMessageDaoImpl : public TextMessageDao {
public:
    // Marked explicit so that a bare DaoContext pointer is never silently converted into a DAO
    // where a TextMessageDao is expected.
    explicit TextMessageDaoImpl(DaoContext* context);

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
    // Unlike selectCommentsBefore and selectCommentsAfter, which build and return a
    // TextMessageSet, this hands each comment to onComment by const reference instead of
    // collecting them.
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

private:
    // This is a raw, non-owning member: the implicitly generated destructor does not delete it.
    // Whoever created the context keeps ownership and decides when it is destroyed.
    DaoContext* m_context;
};

} // namespace storage_impl
