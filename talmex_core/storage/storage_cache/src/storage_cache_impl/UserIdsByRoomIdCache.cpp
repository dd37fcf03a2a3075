/*
 * Answers which users wrote in a room. The first request for a room loads its ascending user ids
 * from the message DAO, and later requests are served from a hash keyed by room id. An inserted
 * message adds its author to that room's list at the sorted position. An update that changes the
 * message's id, room, author or parent drops the old room's list and then handles the new message
 * as an insertion. A deletion drops the room's list, so the next request reads it again.
 */
#include "storage_cache_impl/UserIdsByRoomIdCache.h"

#include "storage_api/TextMessageDao.h"

#include "text_message/TextMessage.h"

#include <algorithm>

namespace storage_cache_impl {

UserIdsByRoomIdCache::UserIdsByRoomIdCache(TextMessageDao* textMessageDao)
    : m_textMessageDao(textMessageDao)
{
}

QList<qint64> UserIdsByRoomIdCache::userIdsByRoomId(qint64 roomId)
{
    const auto it = m_userIdsByRoomId.constFind(roomId);
    if (it != m_userIdsByRoomId.cend())
        return *it;
    // The ids keep the order of the DAO's set, and the header promises it is ascending;
    // onTextMessageInserted's lower_bound relies on that order.
    const QList<qint64> userIds = m_textMessageDao->selectUserIdsByRoomId(roomId).values();
    m_userIdsByRoomId.insert(roomId, userIds);
    return userIds;
}

void UserIdsByRoomIdCache::onTextMessageInserted(const TextMessage& textMessage)
{
    // This loads the room's full list first when it is not held, so the merge below works on
    // complete data and not on a one-author list.
    QList<qint64> userIds = userIdsByRoomId(textMessage.roomId());
    // For example, with a list of {2, 5}: author 3 points at 5 and is inserted, giving {2, 3, 5};
    // author 5 is found, and nothing is written back.
    const auto it = std::lower_bound(userIds.begin(), userIds.end(), textMessage.userId());
    if (it == userIds.end() || *it != textMessage.userId()) {
        userIds.insert(it, textMessage.userId());
        // userIds is a copy of the hash's value, so the grown list must be stored again to take
        // effect.
        m_userIdsByRoomId.insert(textMessage.roomId(), userIds);
    }
}

void UserIdsByRoomIdCache::onTextMessageUpdated(const TextMessage& newTextMessage, const TextMessage& oldTextMessage)
{
    // Edits that keep id, room, author and parent (text, read state, issue fields) cannot change
    // who wrote in a room, so the held lists stay.
    if (newTextMessage.textMessageId() == oldTextMessage.textMessageId()
        && newTextMessage.roomId() == oldTextMessage.roomId() && newTextMessage.userId() == oldTextMessage.userId()
        && newTextMessage.parentTextMessageId() == oldTextMessage.parentTextMessageId())
        return;
    // The author may have left the old room with this change; dropping its list makes the next
    // request read it again. When the room is unchanged, the insertion below reloads it right
    // away.
    m_userIdsByRoomId.remove(oldTextMessage.roomId());
    onTextMessageInserted(newTextMessage);
}

void UserIdsByRoomIdCache::onTextMessageDeleted(const TextMessage& textMessage)
{
    m_userIdsByRoomId.remove(textMessage.roomId());
}

void UserIdsByRoomIdCache::clear()
{
    m_userIdsByRoomId.clear();
}

// Counts rooms held, not user ids.
qsizetype UserIdsByRoomIdCache::size() const
{
    return m_userIdsByRoomId.size();
}

} // namespace storage_cache_impl
