#pragma once

#include <QList>
#include <QObject>

class Room;
class RoomSet;
class RoomType;
class TimeRange;
class UserToRoomRelationSet;

// Rooms: creation with their first members, private rooms of two users,
// change, deletion with everything in them, and history clearing.
class RoomEngine : public QObject {
public:
    explicit RoomEngine(QObject* parent) : QObject(parent) {}

    virtual qint64 nextRoomId() = 0;
    // False (and logged) when nothing was stored: an id in use, no members,
    // a member that does not exist.
    virtual bool createRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations) = 0;
    virtual bool createPrivateRoom(qint64 userId1, qint64 userId2) = 0;
    virtual void updateRoom(const Room& room) = 0;
    virtual void deleteRoom(qint64 roomId) = 0;
    // Deletes the top-level messages created within the range (begin
    // inclusive, end exclusive), each with its discussion and attachments.
    virtual void clearChatHistory(qint64 roomId, const TimeRange& timeRange) = 0;
    virtual Room getRoomByRoomId(qint64 roomId) = 0;
    virtual Room getPrivateRoomByUserIds(qint64 userId1, qint64 userId2) = 0;
    virtual RoomSet getRoomsByRoomIds(const QList<qint64>& roomIds) = 0;
    virtual RoomSet getRoomsByUserId(qint64 userId) = 0;
    virtual RoomSet getRoomsByUserIdAndRoomType(qint64 userId, RoomType roomType) = 0;
    virtual QList<qint64> getRoomIdsByUserIdAndRoomType(qint64 userId, RoomType roomType) = 0;
    virtual RoomSet getAllRooms() = 0;
    virtual bool isUserInRoom(qint64 userId, qint64 roomId) = 0;
};
