#include "storage_cache_impl/TextMessageCache.h"

#include "storage_cache_impl/RefusedWrite.h"

#include "charts/DiscussionChart.h"
#include "pages/EntityIdRange.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessageSet.h"

#include "misc/TimeRange.h"
#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include <QDebug>

namespace storage_cache_impl {

TextMessageCache::TextMessageCache(TextMessageDao* dao, StorageCache* storageCache)
    : m_dao(dao)
    , m_textMessageHash(dao)
    , m_textMessageIdToLastModifiedCache(
          [dao](qint64 roomId) { return dao->selectTextMessageIdToLastModifiedByRoomId(roomId); })
    , m_unreadTextMessagesSummaryCache(dao, storageCache)
    , m_textMessageSummaryChecksumCache(
          [this](qint64 roomId) { return selectTextMessageIdToLastModifiedByRoomId(roomId); })
    , m_userIdsByRoomIdCache(dao)
    , m_discussionChartCache(dao)
    , m_issueChartCache(dao, storageCache)
{
}

TextMessageCache::~TextMessageCache() = default;

qint64 TextMessageCache::nextTextMessageId()
{
    return m_dao->nextTextMessageId();
}

void TextMessageCache::insertTextMessage(const TextMessage& textMessage)
{
    const qint64 id = textMessage.textMessageId();
    if (!m_dao->selectTextMessageByTextMessageId(id).isNull()) {
        qCritical() << "TextMessage already exists in database.";
        throwRefusedWrite("TextMessageCache::insertTextMessage", __LINE__, "TextMessage already exists in database.");
    }
    m_dao->insertTextMessage(textMessage);
    const TextMessage stored = m_dao->selectTextMessageByTextMessageId(id);
    if (stored.isNull()) {
        qCritical() << "Could not insert TextMessage into database";
        throwRefusedWrite("TextMessageCache::insertTextMessage", __LINE__, "Could not insert TextMessage into database");
    }
    m_textMessageHash.remove(id);
    m_unreadTextMessagesSummaryCache.onTextMessageInserted(stored);
    m_textMessageIdToLastModifiedCache.onEntityInserted(stored);
    m_textMessageSummaryChecksumCache.onEntityInsertedOrDeleted(stored);
    m_userIdsByRoomIdCache.onTextMessageInserted(stored);
    m_discussionChartCache.onTextMessageInserted(stored);
    m_issueChartCache.onTextMessageInsertedOrDeleted(stored);
}

void TextMessageCache::updateTextMessage(const TextMessage& textMessage)
{
    const qint64 id = textMessage.textMessageId();
    const TextMessage old = m_dao->selectTextMessageByTextMessageId(id);
    if (old.isNull()) {
        qCritical() << "TextMessage not found in database.";
        throwRefusedWrite("TextMessageCache::updateTextMessage", __LINE__, "TextMessage not found in database.");
    }
    m_dao->updateTextMessage(textMessage);
    // The members follow the row as stored, which may differ from the one
    // given (the stored form normalises some fields).
    const TextMessage stored = m_dao->selectTextMessageByTextMessageId(id);
    if (stored.isNull()) {
        qCritical() << "TextMessage not found in database.";
        throwRefusedWrite("TextMessageCache::updateTextMessage", __LINE__, "TextMessage not found in database.");
    }
    if (stored != textMessage)
        qWarning() << "Could not update TextMessage in database.";
    m_textMessageHash.remove(old.textMessageId());
    m_textMessageHash.remove(stored.textMessageId());
    m_unreadTextMessagesSummaryCache.onTextMessageUpdated(stored, old);
    m_textMessageIdToLastModifiedCache.onEntityUpdated(stored, old);
    m_textMessageSummaryChecksumCache.onEntityUpdated(stored, old);
    m_userIdsByRoomIdCache.onTextMessageUpdated(stored, old);
    m_discussionChartCache.onTextMessageUpdated(stored, old);
    m_issueChartCache.onTextMessageUpdated(stored, old);
}

void TextMessageCache::deleteTextMessageByTextMessageId(qint64 textMessageId)
{
    const TextMessage deleted = m_textMessageHash.getTextMessage(textMessageId);
    if (deleted.isNull()) {
        qCritical() << "TextMessage not found in database.";
        throwRefusedWrite("TextMessageCache::deleteTextMessageByTextMessageId", __LINE__,
                          "TextMessage not found in database.");
    }
    m_dao->deleteTextMessageByTextMessageId(textMessageId);
    m_textMessageHash.remove(deleted.textMessageId());
    m_unreadTextMessagesSummaryCache.onTextMessageDeleted(deleted);
    m_textMessageIdToLastModifiedCache.onEntityDeleted(deleted);
    m_textMessageSummaryChecksumCache.onEntityInsertedOrDeleted(deleted);
    m_userIdsByRoomIdCache.onTextMessageDeleted(deleted);
    m_discussionChartCache.onTextMessageDeleted(deleted);
    m_issueChartCache.onTextMessageInsertedOrDeleted(deleted);
}

void TextMessageCache::deleteTextMessagesByUserId(qint64 userId)
{
    clear();
    m_dao->deleteTextMessagesByUserId(userId);
}

void TextMessageCache::deleteTextMessagesByRoomId(qint64 roomId)
{
    clear();
    m_dao->deleteTextMessagesByRoomId(roomId);
}

void TextMessageCache::deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    clear();
    m_dao->deleteTextMessagesByRoomIdAndRange(roomId, range);
}

TextMessage TextMessageCache::selectTextMessageByTextMessageId(qint64 textMessageId)
{
    return m_textMessageHash.getTextMessage(textMessageId);
}

qint64 TextMessageCache::selectRoomIdByTextMessageId(qint64 textMessageId)
{
    // Not a use of the message: a look at its room loads nothing.
    return m_dao->selectRoomIdByTextMessageId(textMessageId);
}

qint64 TextMessageCache::selectParentTextMessageIdByTextMessageId(qint64 textMessageId)
{
    // As for the room: a walk up a chain of replies loads none of them.
    return m_dao->selectParentTextMessageIdByTextMessageId(textMessageId);
}

TextMessage TextMessageCache::selectLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    return m_dao->selectLastTextMessageByUserIdAndRoomId(userId, roomId);
}

TextMessage TextMessageCache::selectLastTopLevelTextMessageByRoomId(qint64 roomId)
{
    return m_dao->selectLastTopLevelTextMessageByRoomId(roomId);
}

TextMessageSet TextMessageCache::selectTextMessagesByRoomIdsAndTextMessageType(const QList<qint64>& roomIds,
                                                                               TextMessageType textMessageType)
{
    return m_dao->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, textMessageType);
}

IssueChart TextMessageCache::selectIssueChart(const IssueChartQuery& query)
{
    return m_issueChartCache.issueChart(query);
}

FlatSet<qint64> TextMessageCache::selectAllTextMessageIds()
{
    return m_dao->selectAllTextMessageIds();
}

FlatSet<qint64> TextMessageCache::selectTextMessageIdsByUserId(qint64 userId)
{
    return m_dao->selectTextMessageIdsByUserId(userId);
}

FlatSet<qint64> TextMessageCache::selectTextMessageIdsByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    return m_dao->selectTextMessageIdsByUserIdAndRoomId(userId, roomId);
}

TextMessageSet TextMessageCache::selectTextMessagesByTextMessageIds(const QList<qint64>& textMessageIds)
{
    return m_textMessageHash.getTextMessages(textMessageIds);
}

EntityIdToLastModifiedMap TextMessageCache::selectTextMessageIdToLastModifiedByRoomId(qint64 roomId)
{
    return m_textMessageIdToLastModifiedCache.entityIdToLastModifiedMap(roomId);
}

EntityIdToLastModifiedMap TextMessageCache::selectTextMessageIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                               const EntityIdRange& range)
{
    return m_textMessageIdToLastModifiedCache.entityIdToLastModifiedMapInRange(roomId, range);
}

QByteArray TextMessageCache::selectTextMessagePages(qint64 roomId, int pageSize)
{
    return m_textMessageSummaryChecksumCache.summaryChecksum(roomId, pageSize);
}

TextMessageSet TextMessageCache::selectTextMessagesAfter(qint64 roomId, qint64 textMessageId, int limit)
{
    return m_dao->selectTextMessagesAfter(roomId, textMessageId, limit);
}

TextMessageSet TextMessageCache::selectCommentsBefore(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                                      int limit)
{
    return m_dao->selectCommentsBefore(roomId, parentTextMessageId, textMessageId, limit);
}

TextMessageSet TextMessageCache::selectCommentsAfter(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                                     int limit)
{
    return m_dao->selectCommentsAfter(roomId, parentTextMessageId, textMessageId, limit);
}

void TextMessageCache::forEachTextMessageAfter(qint64 roomId, qint64 textMessageId, int limit,
                                               const std::function<bool(const TextMessage&)>& onRow)
{
    m_dao->forEachTextMessageAfter(roomId, textMessageId, limit, onRow);
}

void TextMessageCache::forEachCommentBeside(qint64 roomId, qint64 parentTextMessageId, qint64 textMessageId,
                                            bool isAfter, int limit,
                                            const std::function<bool(const TextMessage&)>& onComment)
{
    m_dao->forEachCommentBeside(roomId, parentTextMessageId, textMessageId, isAfter, limit, onComment);
}

UnreadTextMessagesSummary TextMessageCache::selectUnreadTextMessagesSummary(qint64 userId)
{
    return m_unreadTextMessagesSummaryCache.unreadTextMessagesSummary(userId);
}

// Only the messages the storage stamped leave the unread summary: one whose
// properties cannot be read stays unread there, so it stays unread here.
FlatSet<qint64> TextMessageCache::updateTextMessagesReadTimestamps(const QList<qint64>& textMessageIds, qint64 userId,
                                                                   qint64 readUtcMillis)
{
    const FlatSet<qint64> stamped = m_dao->updateTextMessagesReadTimestamps(textMessageIds, userId, readUtcMillis);
    m_textMessageHash.clear();
    m_unreadTextMessagesSummaryCache.onTextMessagesMarkedAsRead(userId, stamped.values());
    return stamped;
}

FlatSet<qint64> TextMessageCache::markTextMessagesOfRoomAsRead(qint64 roomId, qint64 userId, qint64 readUtcMillis)
{
    const FlatSet<qint64> stamped = m_dao->markTextMessagesOfRoomAsRead(roomId, userId, readUtcMillis);
    m_textMessageHash.clear();
    m_unreadTextMessagesSummaryCache.onTextMessagesMarkedAsRead(userId, stamped.values());
    return stamped;
}

FlatSet<qint64> TextMessageCache::selectUserIdsByRoomId(qint64 roomId)
{
    return FlatSet<qint64>(m_userIdsByRoomIdCache.userIdsByRoomId(roomId));
}

DiscussionChart TextMessageCache::selectDiscussionChartByRoomId(qint64 roomId)
{
    return m_discussionChartCache.discussionChart(roomId);
}

qint64 TextMessageCache::selectTextMessageCount()
{
    return m_dao->selectTextMessageCount();
}

EntityIdRange TextMessageCache::selectTopLevelTextMessageIdRangeByCreatedTime(qint64 roomId, const TimeRange& range)
{
    return m_dao->selectTopLevelTextMessageIdRangeByCreatedTime(roomId, range);
}

void TextMessageCache::onMembershipChanged(qint64 userId)
{
    m_unreadTextMessagesSummaryCache.onMembershipChanged(userId);
}

void TextMessageCache::clear()
{
    m_textMessageHash.clear();
    m_textMessageIdToLastModifiedCache.clear();
    m_unreadTextMessagesSummaryCache.clear();
    m_textMessageSummaryChecksumCache.clear();
    m_userIdsByRoomIdCache.clear();
    m_discussionChartCache.clear();
    m_issueChartCache.clear();
}

QByteArray TextMessageCache::toByteArray() const
{
    ArgList args;
    args.append(m_unreadTextMessagesSummaryCache.toByteArray());
    args.append(m_discussionChartCache.toByteArray());
    args.append(m_textMessageSummaryChecksumCache.toByteArray());
    return args.toByteArray();
}

bool TextMessageCache::fromByteArray(const QByteArray& bytes)
{
    ArgReader reader(bytes);
    if (!m_unreadTextMessagesSummaryCache.fromByteArray(reader.readByteArray()))
        return false;
    if (!m_discussionChartCache.fromByteArray(reader.readByteArray()))
        return false;
    if (!m_textMessageSummaryChecksumCache.fromByteArray(reader.readByteArray()))
        return false;
    if (reader.hasError()) {
        qCritical().noquote() << reader.errorText();
        return false;
    }
    return true;
}

QString TextMessageCache::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("storage_cache_impl::TextMessageCache::toString")));
    builder.add(QStringLiteral("m_textMessageHash.size()"), m_textMessageHash.size());
    builder.add(QStringLiteral("m_textMessageIdToLastModifiedCache.size()"), m_textMessageIdToLastModifiedCache.size());
    builder.add(QStringLiteral("m_unreadTextMessagesSummaryCache.size()"), m_unreadTextMessagesSummaryCache.size());
    builder.add(QStringLiteral("m_textMessageSummaryChecksumCache.size()"), m_textMessageSummaryChecksumCache.size());
    builder.add(QStringLiteral("m_userIdsByRoomIdCache.size()"), m_userIdsByRoomIdCache.size());
    builder.add(QStringLiteral("m_discussionChartCache.size()"), m_discussionChartCache.size());
    builder.add(QStringLiteral("m_issueChartCache.size()"), m_issueChartCache.size());
    return builder.toString();
}

} // namespace storage_cache_impl
