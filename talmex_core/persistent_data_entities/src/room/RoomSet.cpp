#include "room/RoomSet.h"

#include "prime/StringUtil.h"
#include "sets/SortedList.h"

namespace {
qint64 keyOf(const Room& room)
{
    return room.roomId();
}
} // namespace

RoomSet::RoomSet(const QList<Room>& rooms)
    : m_rooms(sorted_list::fromList(rooms, keyOf))
{
}

Room RoomSet::getByRoomId(qint64 roomId) const
{
    const qsizetype i = sorted_list::indexOf(m_rooms, roomId, keyOf);
    return i < 0 ? Room() : m_rooms.at(i);
}

void RoomSet::insert(const Room& room)
{
    sorted_list::insert(m_rooms, room, keyOf);
}

void RoomSet::removeByRoomId(qint64 roomId)
{
    sorted_list::remove(m_rooms, roomId, keyOf);
}

FlatSet<qint64> RoomSet::roomIds() const
{
    FlatSet<qint64> ids;
    for (const Room& room : m_rooms)
        ids.insert(room.roomId());
    return ids;
}

RoomSet RoomSet::filterByRoomIds(const QList<qint64>& roomIds) const
{
    QList<Room> matching;
    for (const Room& room : m_rooms) {
        if (roomIds.contains(room.roomId()))
            matching.append(room);
    }
    return RoomSet(matching);
}

QString RoomSet::toString() const
{
    QStringList items;
    for (const Room& room : m_rooms)
        items.append(room.toString());
    return StringUtil::shortClassNameFromFullMethodName("RoomSet::toString") + QLatin1Char('[')
        + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}
