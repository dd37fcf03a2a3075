/*
 * Interface only; Room and RoomSet are forward-declared, so callers include their headers to use
 * the returned values.
 */
#pragma once

#include <QtGlobal>

class Room;
class RoomSet;

// Rooms.
class RoomDao {
public:
    virtual ~RoomDao() = default;

    virtual qint64 nextRoomId() = 0;
    virtual void insertOrReplaceRoom(const Room& room) = 0;
    virtual Room selectRoomByRoomId(qint64 roomId) = 0;
    virtual RoomSet selectAllRooms() = 0;
    virtual void deleteRoomByRoomId(qint64 roomId) = 0;
};
