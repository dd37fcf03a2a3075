/*
 * Keeps one RoomSet that rooms() loads from the database on first use and answers every read from
 * it. Each write calls the database before the set follows, so memory changes only after the
 * database call returns. clear() drops the set, and the next call reloads it.
 */
#include "storage_cache_impl/RoomCache.h"

#include "room/RoomSet.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

namespace storage_cache_impl {

RoomCache::RoomCache(RoomDao* dao)
    : m_dao(dao)
{
}

RoomCache::~RoomCache() = default;

qint64 RoomCache::nextRoomId()
{
    return m_dao->nextRoomId();
}

void RoomCache::insertOrReplaceRoom(const Room& room)
{
    m_dao->insertOrReplaceRoom(room);
    rooms().insert(room);
}

Room RoomCache::selectRoomByRoomId(qint64 roomId)
{
    return rooms().getByRoomId(roomId);
}

RoomSet RoomCache::selectAllRooms()
{
    return rooms();
}

void RoomCache::deleteRoomByRoomId(qint64 roomId)
{
    m_dao->deleteRoomByRoomId(roomId);
    rooms().removeByRoomId(roomId);
}

void RoomCache::clear()
{
    m_roomSetPtr.reset();
}

QString RoomCache::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("storage_cache_impl::RoomCache::toString")));
    if (m_roomSetPtr)
        builder.add(QStringLiteral("m_roomSetPtr->size()"), m_roomSetPtr->size());
    return builder.toString();
}

RoomSet& RoomCache::rooms()
{
    // Lazy load: the first read or write after construction or clear() pays for selecting every
    // room.
    if (!m_roomSetPtr)
        m_roomSetPtr = std::make_unique<RoomSet>(m_dao->selectAllRooms());
    return *m_roomSetPtr;
}

} // namespace storage_cache_impl
