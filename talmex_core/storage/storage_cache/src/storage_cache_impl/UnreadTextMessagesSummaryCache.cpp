#include "storage_cache_impl/UnreadTextMessagesSummaryCache.h"

#include "storage_api/TextMessageDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "storage_cache/StorageCache.h"
#include "storage_cache_impl/StorageCacheUtil.h"

#include "room/UserToRoomRelationSet.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessage.h"

#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"


namespace storage_cache_impl {

UnreadTextMessagesSummaryCache::UnreadTextMessagesSummaryCache(TextMessageDao* textMessageDao,
                                                               StorageCache* storageCache)
    : m_textMessageDao(textMessageDao)
    , m_storageCache(storageCache)
{
}

UnreadTextMessagesSummary UnreadTextMessagesSummaryCache::unreadTextMessagesSummary(qint64 userId)
{
    return UnreadTextMessagesSummary(userId, unreadTextMessageIdsByRoomId(userId));
}

const UnreadTextMessagesSummaryCache::UnreadIdsByRoomId&
UnreadTextMessagesSummaryCache::unreadTextMessageIdsByRoomId(qint64 userId)
{
    auto it = m_unreadTextMessageIdsByRoomIdByUserId.find(userId);
    if (it == m_unreadTextMessageIdsByRoomIdByUserId.end()) {
        const UnreadTextMessagesSummary summary = m_textMessageDao->selectUnreadTextMessagesSummary(userId);
        it = m_unreadTextMessageIdsByRoomIdByUserId.insert(userId, summary.unreadTextMessageIdsByRoomId());
    }
    return *it;
}

void UnreadTextMessagesSummaryCache::onTextMessageInserted(const TextMessage& textMessage)
{
    if (m_unreadTextMessageIdsByRoomIdByUserId.isEmpty())
        return;
    const qint64 roomId = textMessage.roomId();
    const FlatSet<qint64> memberIds =
        m_storageCache->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds();
    const TextMessageReadTimestamps& readers = textMessage.properties().m_textMessageReadTimestamps;
    for (auto user = m_unreadTextMessageIdsByRoomIdByUserId.begin(); user != m_unreadTextMessageIdsByRoomIdByUserId.end();
         ++user) {
        if (!memberIds.contains(user.key()))
            continue;
        FlatSet<qint64>& unread = (*user)[roomId];
        if (readers.contains(user.key()))
            unread.remove(textMessage.textMessageId());
        else
            unread.insert(textMessage.textMessageId());
        if (unread.isEmpty())
            user->remove(roomId);
    }
}

void UnreadTextMessagesSummaryCache::onTextMessageUpdated(const TextMessage& newTextMessage,
                                                          const TextMessage& oldTextMessage)
{
    onTextMessageDeleted(oldTextMessage);
    onTextMessageInserted(newTextMessage);
}

void UnreadTextMessagesSummaryCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    for (UnreadIdsByRoomId& byRoomId : m_unreadTextMessageIdsByRoomIdByUserId) {
        const auto room = byRoomId.find(textMessage.roomId());
        if (room == byRoomId.end())
            continue;
        room->remove(textMessage.textMessageId());
        if (room->isEmpty())
            byRoomId.erase(room);
    }
}

void UnreadTextMessagesSummaryCache::onTextMessagesMarkedAsRead(qint64 userId, const QList<qint64>& textMessageIds)
{
    const auto user = m_unreadTextMessageIdsByRoomIdByUserId.find(userId);
    if (user == m_unreadTextMessageIdsByRoomIdByUserId.end())
        return;
    for (auto room = user->begin(); room != user->end();) {
        for (qint64 textMessageId : textMessageIds)
            room->remove(textMessageId);
        room = room->isEmpty() ? user->erase(room) : std::next(room);
    }
}

void UnreadTextMessagesSummaryCache::onMembershipChanged(qint64 userId)
{
    m_unreadTextMessageIdsByRoomIdByUserId.remove(userId);
}

void UnreadTextMessagesSummaryCache::clear()
{
    m_unreadTextMessageIdsByRoomIdByUserId.clear();
}

qsizetype UnreadTextMessagesSummaryCache::size() const
{
    return m_unreadTextMessageIdsByRoomIdByUserId.size();
}

QByteArray UnreadTextMessagesSummaryCache::toByteArray() const
{
    ArgList args;
    for (auto it = m_unreadTextMessageIdsByRoomIdByUserId.cbegin(); it != m_unreadTextMessageIdsByRoomIdByUserId.cend();
         ++it)
        args.append(UnreadTextMessagesSummary(it.key(), it.value()).toByteArray());
    return args.toByteArray();
}

bool UnreadTextMessagesSummaryCache::fromByteArray(const QByteArray& bytes)
{
    QHash<qint64, UnreadIdsByRoomId> table;
    const bool read = StorageCacheUtil::readEach(bytes, [&table](ArgReader& reader) {
        const UnreadTextMessagesSummary summary = UnreadTextMessagesSummary::fromByteArray(reader.readByteArray());
        if (reader.hasError() || summary.isNull())
            return false;
        table.insert(summary.userId(), summary.unreadTextMessageIdsByRoomId());
        return true;
    });
    if (read)
        m_unreadTextMessageIdsByRoomIdByUserId = table;
    return read;
}

} // namespace storage_cache_impl
