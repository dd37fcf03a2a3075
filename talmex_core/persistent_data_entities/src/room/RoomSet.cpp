/*
 * Keeps rooms in a list sorted by room id. Sorting, search, insertion and removal are left to the
 * sorted_list helpers, and every call passes roomKeyOf to them.
 */
#include "room/RoomSet.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "sets/SortedList.h"

namespace {
// This is the single key every helper call uses, so lookups and ordering depend only on the room
// id.
qint64 roomKeyOf(const Room& room)
{
    return room.roomId();
}
} // namespace

RoomSet::RoomSet(const QList<Room>& rooms)
    : m_rooms(sorted_list::fromList(rooms, roomKeyOf))
{
}

Room RoomSet::getByRoomId(qint64 roomId) const
{
    const qsizetype i = sorted_list::indexOf(m_rooms, roomId, roomKeyOf);
    // A miss gives a default, null Room.
    return i < 0 ? Room() : m_rooms.at(i);
}

void RoomSet::insert(const Room& room)
{
    sorted_list::insert(m_rooms, room, roomKeyOf);
}

void RoomSet::removeByRoomId(qint64 roomId)
{
    sorted_list::remove(m_rooms, roomId, roomKeyOf);
}

FlatSet<qint64> RoomSet::roomIds() const
{
    // The list is sorted by this key, so the ids come out ascending.
    return FlatSet<qint64>(sorted_list::keys(m_rooms, roomKeyOf));
}

RoomSet RoomSet::filterByRoomIds(const QList<qint64>& roomIds) const
{
    return RoomSet(sorted_list::filterByKeys(m_rooms, roomIds, roomKeyOf));
}

QString RoomSet::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("RoomSet::toString"));
    for (const Room& room : m_rooms)
        builder.add(QString(), room.toString());
    return builder.toString();
}
