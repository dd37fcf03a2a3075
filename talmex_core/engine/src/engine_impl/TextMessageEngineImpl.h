#pragma once

#include "engine/TextMessageEngine.h"
#include "engine_events/EngineEvent.h"

#include <QSet>

class Engine;
class Storage;

namespace engine_impl {

class TextMessageEngineImpl : public TextMessageEngine {
    Q_OBJECT
public:
    TextMessageEngineImpl(Storage* storage, Engine* engine);

    qint64 nextTextMessageId() override;
    bool createTextMessage(const TextMessage& textMessage) override;
    qint64 createTextMessage(qint64 userId, qint64 roomId, qint64 parentTextMessageId, TextMessageType textMessageType,
                             TextMarkupType textMarkupType, const QString& text,
                             const TextMessageProperties& properties) override;
    void updateTextMessage(const TextMessage& textMessage) override;
    void createOrUpdateTextMessages(const QList<TextMessage>& textMessages) override;
    void deleteTextMessage(qint64 textMessageId) override;
    void deleteTextMessagesByUserId(qint64 userId) override;
    void deleteTextMessagesByRoomId(qint64 roomId) override;
    void deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range) override;
    TextMessage getTextMessageByTextMessageId(qint64 textMessageId) override;
    TextMessage getPreviousTextMessage(qint64 textMessageId) override;
    TextMessage getLastTextMessageByRoomId(qint64 roomId) override;
    TextMessage getLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessage getLastTopLevelTextMessageByRoomId(qint64 roomId) override;
    TextMessage getLastTopLevelTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId) override;
    TextMessage getLastTextMessageByUserIdInDiscussion(qint64 userId, qint64 topLevelTextMessageId) override;
    TextMessageSet getTextMessagesByTextMessageIdsAndUserId(const QList<qint64>& textMessageIds,
                                                            qint64 userId) override;
    void forEachTextMessageByIdsAndUserId(const QList<qint64>& textMessageIds, qint64 userId,
                                          const std::function<bool(const TextMessage&)>& onRow) override;
    QList<TextMessage> getTextMessagesByRoomIdsAndTextMessageType(const QList<qint64>& roomIds,
                                                                  TextMessageType textMessageType) override;
    IssueChart getIssueChart(const IssueChartQuery& query) override;
    QList<qint64> getMeetingTextMessagesByUserId(qint64 userId) override;
    QMap<qint64, qint64> getTextMessageIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                       const EntityIdRange& range) override;
    QMap<qint64, qint64> getTextMessageIdToLastModifiedByRoomId(qint64 roomId) override;
    DiscussionChart getDiscussionChartByRoomId(qint64 roomId) override;
    FlatSet<qint64> getDiscussionTextMessageIds(qint64 topLevelTextMessageId) override;
    FlatSet<qint64> getDiscussionUserIds(qint64 topLevelTextMessageId) override;
    QByteArray getTextMessageSummaryChecksum(qint64 roomId, int pageSize) override;
    QList<TextMessage> getTextMessagesAfter(qint64 roomId, qint64 textMessageId, int limit) override;
    void forEachTextMessageAfter(qint64 roomId, qint64 textMessageId, int limit,
                                 const std::function<bool(const TextMessage&)>& onRow) override;
    QList<TextMessage> getCommentsBefore(qint64 roomId, qint64 topLevelTextMessageId, qint64 textMessageId,
                                         int limit) override;
    QList<TextMessage> getCommentsAfter(qint64 roomId, qint64 topLevelTextMessageId, qint64 textMessageId,
                                        int limit) override;
    void forEachCommentBeside(qint64 roomId, qint64 topLevelTextMessageId, qint64 textMessageId, bool isAfter,
                              int limit, const std::function<bool(const TextMessage&)>& onComment) override;
    void setReadTimestamp(qint64 readerUserId, const QMap<qint64, qint64>& textMessageIdToReadTime) override;
    UnreadTextMessagesSummary getUnreadTextMessagesSummary(qint64 userId) override;
    void markTextMessagesAsRead(const QList<qint64>& textMessageIds, qint64 userId) override;
    void markAllTextMessagesOfRoomAsRead(qint64 roomId, qint64 userId) override;
    QList<qint64> getAuthorUserIdsByRoomId(qint64 roomId) override;
    qint64 getTextMessageCount() override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    // The message's author and room exist.
    bool checkAuthorAndRoom(const TextMessage& textMessage);
    // The message's parent chain does not lead back to the message itself: a
    // message is never its own parent, nor the parent of an ancestor.
    bool checkParent(const TextMessage& textMessage);
    // Inserts a message whose id is free and whose author and room exist.
    bool doCreateTextMessage(const TextMessage& textMessage);
    // Writes the new state of a stored message; *oldTextMessage receives the
    // stored state it replaced. A new author, room or parent re-creates the
    // message, after its author and room have passed the creation checks.
    bool doUpdateTextMessage(const TextMessage& textMessage, TextMessage* oldTextMessage);
    void deleteTextMessages(const QList<qint64>& textMessageIds);
    void emitTextMessagesMarkedAsRead(const QList<qint64>& textMessageIds, qint64 userId, qint64 readUtcMillis);

    Storage* m_storage;
    Engine* m_engine;
    // The messages whose deletion is under way, outermost first: a parent
    // loop stored by older code is met again here and not followed.
    QSet<qint64> m_textMessageIdsBeingDeleted;
};

} // namespace engine_impl
