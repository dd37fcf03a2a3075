/*
 * Stores text messages and reports every change as an engine event. Creation and update pass
 * through doCreateTextMessage and doUpdateTextMessage, which check the author, the room and the
 * parent chain before writing. The public methods wrap them and emit created or updated events,
 * and createOrUpdateTextMessages batches these into one event of each kind. Nested calls go
 * through m_engine->textMessageEngine() rather than this, so the engine's chosen text message
 * engine handles them. Deletion removes replies deepest first and then attachments, guarded by the
 * set of ids being deleted. Read-time writes are limited to rooms of the reader.
 */
#include "engine_impl/TextMessageEngineImpl.h"

#include "attachment/AttachmentSet.h"
#include "charts/DiscussionChart.h"
#include "charts/IssueChart.h"
#include "charts/IssueChartQuery.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/LocalDataItemEngine.h"
#include "engine/RoomEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/TextMessageDeletedEngineEvent.h"
#include "engine_events/TextMessagesCreatedEngineEvent.h"
#include "engine_events/TextMessagesMarkedAsReadEngineEvent.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "engine_impl/DiscussionWalk.h"
#include "engine_impl/EngineLog.h"
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "room/Room.h"
#include "room/RoomSet.h"
#include "storage_api/AttachmentDao.h"
#include "storage_api/RoomDao.h"
#include "storage_api/Storage.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserDao.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessageSet.h"
#include "user/User.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>

namespace engine_impl {

namespace {

qint64 nowUtcMillis()
{
    // Milliseconds since the epoch in UTC. It serves as the create, edit and read time of new
    // messages and as the upper bound for client read times.
    return QDateTime::currentMSecsSinceEpoch();
}

// The set's messages, greatest id first.
QList<TextMessage> newestFirst(const TextMessageSet& textMessages)
{
    // Reverses the set's list: a set holding ids 3, 5, 9 gives 9, 5, 3.
    return QList<TextMessage>(textMessages.textMessages().crbegin(), textMessages.textMessages().crend());
}

bool containsSorted(const QList<qint64>& sortedIds, qint64 id)
{
    // The list must be in ascending order, or binary_search can miss an id that is present.
    return std::binary_search(sortedIds.cbegin(), sortedIds.cend(), id);
}

} // namespace

TextMessageEngineImpl::TextMessageEngineImpl(Storage* storage, Engine* engine)
    : TextMessageEngine(engine), m_storage(storage), m_engine(engine)
{
}

qint64 TextMessageEngineImpl::nextTextMessageId()
{
    return m_storage->textMessageDao()->nextTextMessageId();
}

// The user is checked first, so when both the user and the room are missing, only the user is
// logged.
bool TextMessageEngineImpl::checkAuthorAndRoom(const TextMessage& textMessage)
{
    if (m_storage->userDao()->selectUserByUserId(textMessage.userId()).isNull()) {
        log::critical() << EngineUtil::userNotFoundText(textMessage.userId());
        return false;
    }
    if (m_storage->roomDao()->selectRoomByRoomId(textMessage.roomId()).isNull()) {
        log::critical() << EngineUtil::roomNotFoundText(textMessage.roomId());
        return false;
    }
    return true;
}

bool TextMessageEngineImpl::checkParent(const TextMessage& textMessage)
{
    TextMessageDao* dao = m_storage->textMessageDao();
    QSet<qint64> visited;
    // The walk starts at the parent and stops at an id of 0 or below, meaning top level. The
    // visited set ends a stored loop that does not pass through this message, e.g. 7 to 8 to 7,
    // instead of looping forever.
    for (qint64 ancestorId = textMessage.parentTextMessageId(); ancestorId > 0 && !visited.contains(ancestorId);) {
        // Meeting the message's own id means the write would close a cycle, e.g. saving 5 with
        // parent 9 while 9 already descends from 5.
        if (ancestorId == textMessage.textMessageId()) {
            log::critical().nospace() << "TextMessage cannot be in its own discussion: textMessageId="
                                      << textMessage.textMessageId()
                                      << ", parentTextMessageId=" << textMessage.parentTextMessageId() << ".";
            return false;
        }
        visited.insert(ancestorId);
        // An absent message ends the chain (its parent reads as 0). Only the
        // parent is read: the ancestors' texts, however long, stay stored.
        ancestorId = dao->selectParentTextMessageIdByTextMessageId(ancestorId);
    }
    return true;
}

bool TextMessageEngineImpl::doCreateTextMessage(const TextMessage& textMessage)
{
    TextMessageDao* dao = m_storage->textMessageDao();
    // A duplicate id is refused before any other check, so this path never overwrites a stored
    // message.
    if (!dao->selectTextMessageByTextMessageId(textMessage.textMessageId()).isNull()) {
        log::critical() << EngineUtil::textMessageAlreadyExistsText(textMessage.textMessageId());
        return false;
    }
    if (!checkAuthorAndRoom(textMessage) || !checkParent(textMessage))
        return false;
    // Writes without emitting; each caller decides which event, if any, covers the write.
    dao->insertTextMessage(textMessage);
    return true;
}

bool TextMessageEngineImpl::doUpdateTextMessage(const TextMessage& textMessage, TextMessage* oldTextMessage)
{
    TextMessageDao* dao = m_storage->textMessageDao();
    const TextMessage stored = dao->selectTextMessageByTextMessageId(textMessage.textMessageId());
    if (stored.isNull()) {
        log::critical() << EngineUtil::textMessageNotFoundText(textMessage.textMessageId());
        return false;
    }
    // The warning below names keys and parent, so when the identity matches the parent chain stays
    // as stored and only the author and room are checked.
    if (textMessage.hasSameIdentity(stored)) {
        if (!checkAuthorAndRoom(textMessage))
            return false;
        // The old message is handed back only after a successful write; the pointer must be
        // non-null.
        dao->updateTextMessage(textMessage);
        *oldTextMessage = stored;
        return true;
    }
    log::warning() << "TextMessage database keys or parent changed";
    // Checked before the stored message goes, so that a refused change
    // leaves it in place.
    if (!checkAuthorAndRoom(textMessage) || !checkParent(textMessage))
        return false;
    // Deleting through the engine also removes the stored message's replies and attachments and
    // emits a deleted event before the re-creation. If doCreateTextMessage still refuses, the call
    // returns false with the stored message already gone.
    m_engine->textMessageEngine()->deleteTextMessage(stored.textMessageId());
    *oldTextMessage = stored;
    return doCreateTextMessage(textMessage);
}

bool TextMessageEngineImpl::createTextMessage(const TextMessage& textMessage)
{
    if (!doCreateTextMessage(textMessage)) {
        log::debug() << "doCreateTextMessage failed";
        return false;
    }
    // An event for a single message with the flag true; the batch path passes false.
    const TextMessagesCreatedEngineEvent event(TextMessageSet(textMessage), true);
    Q_EMIT engineEvent(event);
    return true;
}

qint64 TextMessageEngineImpl::createTextMessage(qint64 userId, qint64 roomId, qint64 parentTextMessageId,
                                                TextMessageType textMessageType, TextMarkupType textMarkupType,
                                                const QString& text, const TextMessageProperties& properties)
{
    const qint64 now = nowUtcMillis();
    TextMessageProperties adjusted = properties;
    // Each caller-supplied timestamp is overwritten: the last edit, the author's read time, and
    // the created and modified times given below are all the same now.
    adjusted.m_lastEditedUtcMillis = now;
    // Read times and reactions belong to the readers: a new message is read
    // by its author alone and carries no reactions, whatever was sent.
    adjusted.m_textMessageReadTimestamps.clear();
    adjusted.m_textMessageReadTimestamps.insert(userId, now);
    adjusted.m_textMessageUserReactions = TextMessageUserReactions();
    TextMessageEngine* self = m_engine->textMessageEngine();
    // The id is taken before the message is built, and creation goes through the engine so that
    // the created event is emitted.
    const qint64 textMessageId = self->nextTextMessageId();
    const bool isStored = self->createTextMessage(TextMessage(textMessageId, userId, roomId, parentTextMessageId,
                                                              textMessageType, textMarkupType, text, adjusted, now, now));
    // -1 marks a refused message; the id fetched above is not stored then.
    return isStored ? textMessageId : -1;
}

void TextMessageEngineImpl::updateTextMessage(const TextMessage& textMessage)
{
    TextMessage oldTextMessage;
    // On refusal, nothing is emitted and oldTextMessage stays default-constructed.
    if (!doUpdateTextMessage(textMessage, &oldTextMessage))
        return;
    // After an identity change, doUpdateTextMessage has already emitted a deleted event, so
    // listeners see a deletion and then this update.
    const TextMessagesUpdatedEngineEvent event{TextMessageSet(textMessage), TextMessageSet(oldTextMessage)};
    Q_EMIT engineEvent(event);
}

void TextMessageEngineImpl::createOrUpdateTextMessages(const QList<TextMessage>& textMessages)
{
    // Maps keyed by id give each event ascending id order, and a repeated id keeps the last value
    // inserted for it.
    QMap<qint64, TextMessage> created;
    QMap<qint64, TextMessage> updatedNew;
    QMap<qint64, TextMessage> updatedOld;
    TextMessageEngine* self = m_engine->textMessageEngine();
    for (const TextMessage& textMessage : textMessages) {
        const qint64 id = textMessage.textMessageId();
        const TextMessage stored = self->getTextMessageByTextMessageId(id);
        if (stored.isNull()) {
            if (doCreateTextMessage(textMessage))
                created.insert(id, textMessage);
        } else if (stored.hasSameIdentity(textMessage)) {
            // Same identity: an in-place update that records both the new and the old version.
            TextMessage oldTextMessage;
            if (doUpdateTextMessage(textMessage, &oldTextMessage)) {
                updatedNew.insert(id, textMessage);
                updatedOld.insert(id, oldTextMessage);
            }
        } else if (checkAuthorAndRoom(textMessage) && checkParent(textMessage)) {
            // Identity changed: checked as in doUpdateTextMessage before deleting. The new version
            // lands in created rather than updated, so after the deleted event the batch reports
            // it as a new message.
            self->deleteTextMessage(id);
            if (doCreateTextMessage(textMessage))
                created.insert(id, textMessage);
        }
    }
    // At most one created and one updated event per batch, created first. Messages refused by the
    // helpers are only logged there and left out.
    if (!created.isEmpty()) {
        const TextMessagesCreatedEngineEvent event(TextMessageSet(created.values()), false);
        Q_EMIT engineEvent(event);
    }
    if (!updatedNew.isEmpty()) {
        const TextMessagesUpdatedEngineEvent event(TextMessageSet(updatedNew.values()),
                                                   TextMessageSet(updatedOld.values()));
        Q_EMIT engineEvent(event);
    }
}

void TextMessageEngineImpl::deleteTextMessage(qint64 textMessageId)
{
    // A message whose deletion is already under way further out: only a
    // stored parent loop leads back here.
    if (m_textMessageIdsBeingDeleted.contains(textMessageId))
        return;
    // Recorded before any nested deletion, so a reply chain that leads back to this id returns at
    // the check above.
    m_textMessageIdsBeingDeleted.insert(textMessageId);
    // Removes the id on every return, including the not-found one, so a later separate deletion of
    // the same id is not skipped.
    const auto done = qScopeGuard([this, textMessageId] { m_textMessageIdsBeingDeleted.remove(textMessageId); });
    TextMessageDao* dao = m_storage->textMessageDao();
    const TextMessage textMessage = dao->selectTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull()) {
        log::critical() << EngineUtil::textMessageNotFoundText(textMessageId);
        return;
    }
    // The deepest replies go first, so that each nested deletion finds no
    // replies left under its message and the stack stays flat whatever the
    // depth of the discussion. The chart is let go before anything is
    // deleted: a copy kept alive here would make the storage cache copy its
    // whole chart of the room at every deletion.
    QSet<qint64> reached;
    const QList<qint64> replyIds =
        repliesDeepestFirst(dao->selectDiscussionChartByRoomId(textMessage.roomId()), textMessageId, &reached);
    TextMessageEngine* self = m_engine->textMessageEngine();
    // Each reply goes through the engine's public path, so it gets its own attachment cleanup and
    // deleted event.
    for (qint64 replyId : replyIds)
        self->deleteTextMessage(replyId);
    AttachmentEngine* attachmentEngine = m_engine->attachmentEngine();
    // Attachments go before the message row, each through the attachment engine rather than the
    // DAO.
    for (qint64 attachmentId : m_storage->attachmentDao()->selectAttachmentsByTextMessageId(textMessageId).attachmentIds())
        attachmentEngine->deleteAttachment(attachmentId);
    dao->deleteTextMessageByTextMessageId(textMessageId);
    // The event carries the message as read before deletion.
    const TextMessageDeletedEngineEvent event(textMessage);
    Q_EMIT engineEvent(event);
}

void TextMessageEngineImpl::deleteTextMessages(const QList<qint64>& textMessageIds)
{
    // Ids are not filtered: an id already removed, e.g. as a reply of an earlier id in the list,
    // is logged as not found when reached.
    TextMessageEngine* self = m_engine->textMessageEngine();
    for (qint64 textMessageId : textMessageIds)
        self->deleteTextMessage(textMessageId);
}

void TextMessageEngineImpl::deleteTextMessagesByUserId(qint64 userId)
{
    // FlatSet removes repeated ids and orders them before deletion.
    deleteTextMessages(FlatSet<qint64>(m_storage->textMessageDao()->selectTextMessageIdsByUserId(userId)).values());
}

void TextMessageEngineImpl::deleteTextMessagesByRoomId(qint64 roomId)
{
    // Only the keys of the id-to-last-modified map are used, in ascending order.
    deleteTextMessages(m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomId(roomId).keys());
}

void TextMessageEngineImpl::deleteTextMessagesByRoomIdAndRange(qint64 roomId, const EntityIdRange& range)
{
    deleteTextMessages(
        m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomIdAndRange(roomId, range).keys());
}

TextMessage TextMessageEngineImpl::getTextMessageByTextMessageId(qint64 textMessageId)
{
    return m_storage->textMessageDao()->selectTextMessageByTextMessageId(textMessageId);
}

TextMessage TextMessageEngineImpl::getPreviousTextMessage(qint64 textMessageId)
{
    TextMessageEngine* self = m_engine->textMessageEngine();
    const TextMessage textMessage = self->getTextMessageByTextMessageId(textMessageId);
    if (textMessage.isNull())
        return TextMessage();
    // The map serves only for its ordered ids in the room.
    const QMap<qint64, qint64> map = self->getTextMessageIdToLastModifiedByRoomId(textMessage.roomId());
    if (map.isEmpty())
        return TextMessage();
    auto it = map.find(textMessageId);
    // For an id not among the keys, the room's greatest id is used. With keys 3, 5, 9, id 5 gives
    // 3 and id 3 gives a null message.
    if (it == map.cend()) {
        it = std::prev(map.cend());
    } else {
        if (it == map.cbegin())
            return TextMessage();
        --it;
    }
    return self->getTextMessageByTextMessageId(it.key());
}

TextMessage TextMessageEngineImpl::getLastTextMessageByRoomId(qint64 roomId)
{
    // Asks for at most one message after id 0 and returns the set's last entry, or a null message
    // when the room has none.
    const TextMessageSet newest = m_storage->textMessageDao()->selectTextMessagesAfter(roomId, 0, 1);
    return newest.isEmpty() ? TextMessage() : newest.textMessages().last();
}

TextMessage TextMessageEngineImpl::getLastTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    return m_storage->textMessageDao()->selectLastTextMessageByUserIdAndRoomId(userId, roomId);
}

TextMessage TextMessageEngineImpl::getLastTopLevelTextMessageByRoomId(qint64 roomId)
{
    return m_storage->textMessageDao()->selectLastTopLevelTextMessageByRoomId(roomId);
}

TextMessage TextMessageEngineImpl::getLastTopLevelTextMessageByUserIdAndRoomId(qint64 userId, qint64 roomId)
{
    const QList<qint64> ids =
        FlatSet<qint64>(m_storage->textMessageDao()->selectTextMessageIdsByUserIdAndRoomId(userId, roomId)).values();
    TextMessageEngine* self = m_engine->textMessageEngine();
    // Scans the user's ids in the room from the greatest down, reading each in turn until one is
    // not in a discussion; the cost grows with the user's replies after their last top-level
    // message.
    for (auto it = ids.crbegin(); it != ids.crend(); ++it) {
        const TextMessage textMessage = self->getTextMessageByTextMessageId(*it);
        if (!textMessage.isNull() && !textMessage.isInDiscussion())
            return textMessage;
    }
    return TextMessage();
}

TextMessage TextMessageEngineImpl::getLastTextMessageByUserIdInDiscussion(qint64 userId, qint64 topLevelTextMessageId)
{
    TextMessageEngine* self = m_engine->textMessageEngine();
    FlatSet<qint64> ids = self->getDiscussionTextMessageIds(topLevelTextMessageId);
    // The top-level id is added so that its author's own message also counts; the scan runs from
    // the greatest id down.
    ids.insert(topLevelTextMessageId);
    const QList<qint64>& values = ids.values();
    for (auto it = values.crbegin(); it != values.crend(); ++it) {
        const TextMessage textMessage = self->getTextMessageByTextMessageId(*it);
        if (!textMessage.isNull() && textMessage.userId() == userId)
            return textMessage;
    }
    return TextMessage();
}

TextMessageSet TextMessageEngineImpl::getTextMessagesByTextMessageIdsAndUserId(const QList<qint64>& textMessageIds,
                                                                               qint64 userId)
{
    QList<TextMessage> visible;
    forEachTextMessageByIdsAndUserId(textMessageIds, userId, [&](const TextMessage& textMessage) {
        visible.append(textMessage);
        // Returning true keeps the scan going, so every visible message is collected.
        return true;
    });
    return TextMessageSet(visible);
}

void TextMessageEngineImpl::forEachTextMessageByIdsAndUserId(const QList<qint64>& textMessageIds, qint64 userId,
                                                             const std::function<bool(const TextMessage&)>& onRow)
{
    // Must come back in ascending order, because containsSorted relies on it.
    const QList<qint64> roomIds = m_engine->userToRoomRelationEngine()->getRoomIdsByUserId(userId);
    TextMessageDao* dao = m_storage->textMessageDao();
    for (qint64 textMessageId : textMessageIds) {
        // A message of another room is passed over without reading its text.
        if (!containsSorted(roomIds, dao->selectRoomIdByTextMessageId(textMessageId)))
            continue;
        const TextMessage textMessage = dao->selectTextMessageByTextMessageId(textMessageId);
        // A callback returning false ends the scan; missing messages are skipped without calling
        // it.
        if (!textMessage.isNull() && !onRow(textMessage))
            return;
    }
}

QList<TextMessage> TextMessageEngineImpl::getTextMessagesByRoomIdsAndTextMessageType(const QList<qint64>& roomIds,
                                                                                    TextMessageType textMessageType)
{
    return m_storage->textMessageDao()->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, textMessageType).textMessages();
}

IssueChart TextMessageEngineImpl::getIssueChart(const IssueChartQuery& query)
{
    return m_storage->textMessageDao()->selectIssueChart(query);
}

QList<qint64> TextMessageEngineImpl::getMeetingTextMessagesByUserId(qint64 userId)
{
    const QList<qint64> roomIds = m_engine->roomEngine()->getRoomsByUserId(userId).roomIds().values();
    QList<TextMessage> meetings =
        m_storage->textMessageDao()->selectTextMessagesByRoomIdsAndTextMessageType(roomIds, TextMessageType::Meeting)
            .textMessages();
    // Ordered by meeting start time, not by id. std::sort is not stable, so meetings with equal
    // start times may come in either order.
    std::sort(meetings.begin(), meetings.end(), [](const TextMessage& a, const TextMessage& b) {
        return a.properties().m_dateTimeDuration.dateTimeUtcMillis()
            < b.properties().m_dateTimeDuration.dateTimeUtcMillis();
    });
    QList<qint64> ids;
    ids.reserve(meetings.size());
    for (const TextMessage& meeting : meetings)
        ids.append(meeting.textMessageId());
    return ids;
}

QMap<qint64, qint64> TextMessageEngineImpl::getTextMessageIdToLastModifiedByRoomIdAndRange(qint64 roomId,
                                                                                         const EntityIdRange& range)
{
    return m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomIdAndRange(roomId, range);
}

QMap<qint64, qint64> TextMessageEngineImpl::getTextMessageIdToLastModifiedByRoomId(qint64 roomId)
{
    return m_storage->textMessageDao()->selectTextMessageIdToLastModifiedByRoomId(roomId);
}

DiscussionChart TextMessageEngineImpl::getDiscussionChartByRoomId(qint64 roomId)
{
    return m_storage->textMessageDao()->selectDiscussionChartByRoomId(roomId);
}

FlatSet<qint64> TextMessageEngineImpl::getDiscussionTextMessageIds(qint64 topLevelTextMessageId)
{
    TextMessageEngine* self = m_engine->textMessageEngine();
    const TextMessage textMessage = self->getTextMessageByTextMessageId(topLevelTextMessageId);
    // A missing id and a reply id both give an empty set with a critical log, which callers cannot
    // tell apart from a discussion without replies.
    if (textMessage.isNull()) {
        log::critical() << EngineUtil::textMessageNotFoundText(topLevelTextMessageId);
        return FlatSet<qint64>();
    }
    if (textMessage.isInDiscussion()) {
        log::critical() << EngineUtil::topLevelTextMessageExpectedText(topLevelTextMessageId);
        return FlatSet<qint64>();
    }
    return self->getDiscussionChartByRoomId(textMessage.roomId()).replyTextMessageIds(topLevelTextMessageId);
}

FlatSet<qint64> TextMessageEngineImpl::getDiscussionUserIds(qint64 topLevelTextMessageId)
{
    TextMessageEngine* self = m_engine->textMessageEngine();
    FlatSet<qint64> userIds;
    // Only replies are visited here, so the top-level author counts only if they also replied.
    // Missing replies are logged and skipped.
    for (qint64 commentId : self->getDiscussionTextMessageIds(topLevelTextMessageId)) {
        const TextMessage comment = self->getTextMessageByTextMessageId(commentId);
        if (comment.isNull()) {
            log::critical() << EngineUtil::textMessageNotFoundText(commentId);
            continue;
        }
        userIds.insert(comment.userId());
    }
    return userIds;
}

QByteArray TextMessageEngineImpl::getTextMessageSummaryChecksum(qint64 roomId, int pageSize)
{
    return m_storage->textMessageDao()->selectTextMessagePages(roomId, pageSize);
}

QList<TextMessage> TextMessageEngineImpl::getTextMessagesAfter(qint64 roomId, qint64 textMessageId, int limit)
{
    // Reversed to put the greatest id first; getCommentsBefore does the same.
    return newestFirst(m_storage->textMessageDao()->selectTextMessagesAfter(roomId, textMessageId, limit));
}

void TextMessageEngineImpl::forEachTextMessageAfter(qint64 roomId, qint64 textMessageId, int limit,
                                                    const std::function<bool(const TextMessage&)>& onRow)
{
    m_storage->textMessageDao()->forEachTextMessageAfter(roomId, textMessageId, limit, onRow);
}

QList<TextMessage> TextMessageEngineImpl::getCommentsBefore(qint64 roomId, qint64 topLevelTextMessageId,
                                                            qint64 textMessageId, int limit)
{
    return newestFirst(
        m_storage->textMessageDao()->selectCommentsBefore(roomId, topLevelTextMessageId, textMessageId, limit));
}

QList<TextMessage> TextMessageEngineImpl::getCommentsAfter(qint64 roomId, qint64 topLevelTextMessageId,
                                                           qint64 textMessageId, int limit)
{
    // Kept in the DAO's order, unlike getCommentsBefore, which reverses it.
    return m_storage->textMessageDao()
        ->selectCommentsAfter(roomId, topLevelTextMessageId, textMessageId, limit)
        .textMessages();
}

void TextMessageEngineImpl::forEachCommentBeside(qint64 roomId, qint64 topLevelTextMessageId, qint64 textMessageId,
                                                 bool isAfter, int limit,
                                                 const std::function<bool(const TextMessage&)>& onComment)
{
    m_storage->textMessageDao()->forEachCommentBeside(roomId, topLevelTextMessageId, textMessageId, isAfter, limit,
                                                      onComment);
}

void TextMessageEngineImpl::setReadTimestamp(qint64 readerUserId, const QMap<qint64, qint64>& textMessageIdToReadTime)
{
    const QList<qint64> roomIds = m_engine->userToRoomRelationEngine()->getRoomIdsByUserId(readerUserId);
    TextMessageDao* dao = m_storage->textMessageDao();
    QList<TextMessage> written;
    QList<TextMessage> replaced;
    for (auto it = textMessageIdToReadTime.cbegin(); it != textMessageIdToReadTime.cend(); ++it) {
        // The room is looked at first: a message of another room is not read.
        // A client's wrong or outdated id (a message deleted meanwhile), not
        // a fault of the server's own: skipped with a warning.
        const qint64 roomId = dao->selectRoomIdByTextMessageId(it.key());
        // A room id of 0 stands for a message that is not stored.
        if (roomId == 0) {
            log::warning() << EngineUtil::textMessageNotFoundText(it.key());
            continue;
        }
        if (!containsSorted(roomIds, roomId)) {
            log::warning() << "Cannot set read timestamp because the reader is not related to the room in which "
                              "the text message is located.";
            continue;
        }
        // Read again in full because the message may have gone since its room id was read.
        const TextMessage textMessage = dao->selectTextMessageByTextMessageId(it.key());
        if (textMessage.isNull()) {
            log::warning() << EngineUtil::textMessageNotFoundText(it.key());
            continue;
        }
        const qint64 now = nowUtcMillis();
        // The client's time is clamped between 0 and now: with now at 1000, a time of 5000 becomes
        // 1000 and -3 becomes 0.
        const qint64 readTime = std::max<qint64>(std::min(it.value(), now), 0);
        TextMessage changed = textMessage;
        changed.properties().m_textMessageReadTimestamps.insert(readerUserId, readTime);
        // The last-modified time moves to now, and the whole message is written back.
        changed.setLastModifiedUtcMillis(now);
        dao->updateTextMessage(changed);
        written.append(changed);
        replaced.append(textMessage);
    }
    if (written.isEmpty())
        return;
    // The new and old lists line up by position, one pair per message written.
    const TextMessagesUpdatedEngineEvent event{TextMessageSet(written), TextMessageSet(replaced)};
    Q_EMIT engineEvent(event);
}

UnreadTextMessagesSummary TextMessageEngineImpl::getUnreadTextMessagesSummary(qint64 userId)
{
    return m_storage->textMessageDao()->selectUnreadTextMessagesSummary(userId);
}

void TextMessageEngineImpl::markTextMessagesAsRead(const QList<qint64>& textMessageIds, qint64 userId)
{
    const qint64 now = nowUtcMillis();
    // The given ids, as passed, go on to the local data items and the event.
    m_storage->textMessageDao()->updateTextMessagesReadTimestamps(textMessageIds, userId, now);
    emitTextMessagesMarkedAsRead(textMessageIds, userId, now);
}

void TextMessageEngineImpl::markAllTextMessagesOfRoomAsRead(qint64 roomId, qint64 userId)
{
    const qint64 now = nowUtcMillis();
    // Uses the ids the DAO reports as marked in the room.
    const QList<qint64> textMessageIds =
        m_storage->textMessageDao()->markTextMessagesOfRoomAsRead(roomId, userId, now).values();
    emitTextMessagesMarkedAsRead(textMessageIds, userId, now);
}

void TextMessageEngineImpl::emitTextMessagesMarkedAsRead(const QList<qint64>& textMessageIds, qint64 userId,
                                                         qint64 readUtcMillis)
{
    // Local data items are created before the event, which carries only the user id.
    m_engine->localDataItemEngine()->createTextMessagesReadTimestampsItems(textMessageIds, readUtcMillis);
    const TextMessagesMarkedAsReadEngineEvent event(userId);
    Q_EMIT engineEvent(event);
}

QList<qint64> TextMessageEngineImpl::getAuthorUserIdsByRoomId(qint64 roomId)
{
    // FlatSet removes repeated author ids and sorts them.
    return FlatSet<qint64>(m_storage->textMessageDao()->selectUserIdsByRoomId(roomId)).values();
}

qint64 TextMessageEngineImpl::getTextMessageCount()
{
    return m_storage->textMessageDao()->selectTextMessageCount();
}

} // namespace engine_impl
