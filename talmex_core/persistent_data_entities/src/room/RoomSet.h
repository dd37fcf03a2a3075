#pragma once

#include "room/Room.h"
#include "sets/FlatSet.h"

#include <QList>

// Rooms in ascending order of room id, one per id. Copies share the list.
class RoomSet {
public:
    RoomSet() = default;
    // Sorts by room id; of repeated ids one room remains.
    explicit RoomSet(const QList<Room>& rooms);

    // A copy of the room, or the null room.
    Room getByRoomId(qint64 roomId) const;
    // Replaces a room with the same id.
    void insert(const Room& room);
    void removeByRoomId(qint64 roomId);

    FlatSet<qint64> roomIds() const;
    RoomSet filterByRoomIds(const QList<qint64>& roomIds) const;

    const QList<Room>& rooms() const { return m_rooms; }
    qsizetype size() const { return m_rooms.size(); }
    bool isEmpty() const { return m_rooms.isEmpty(); }

    QString toString() const;

private:
    QList<Room> m_rooms;
};
