#pragma once

#include "sets/FlatSet.h"

#include <QList>

class UserToRoomRelation;
class UserToRoomRelationSet;

// Memberships of users in rooms, keyed by the pair of ids.
class UserToRoomRelationDao {
public:
    virtual ~UserToRoomRelationDao() = default;

    virtual void insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation) = 0;
    virtual void deleteUserToRoomRelation(qint64 userId, qint64 roomId) = 0;
    virtual UserToRoomRelationSet selectUserToRoomRelationsByUserId(qint64 userId) = 0;
    virtual UserToRoomRelationSet selectUserToRoomRelationsByRoomId(qint64 roomId) = 0;
    virtual UserToRoomRelationSet selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) = 0;
    virtual UserToRoomRelationSet selectAllUserToRoomRelations() = 0;
    virtual UserToRoomRelation selectUserToRoomRelation(qint64 userId, qint64 roomId) = 0;
    // The users that share a room with the user, the user included; empty
    // when the user is in no room.
    virtual FlatSet<qint64> selectUserIdsSharingRoomWithUser(qint64 userId) = 0;
};
