/*
 * Abstract store of users' memberships in rooms. Every method is pure virtual, so a subclass
 * supplies both the storage and the queries, and the QObject parent given at construction owns the
 * engine.
 */
#pragma once

#include <QList>
#include <QObject>

class UserToRoomRelation;
class UserToRoomRelationSet;

// Memberships of users in rooms.
class UserToRoomRelationEngine : public QObject {
public:
    explicit UserToRoomRelationEngine(QObject* parent) : QObject(parent) {}

    virtual void createUserToRoomRelation(const UserToRoomRelation& relation) = 0;
    virtual void updateUserToRoomRelation(const UserToRoomRelation& relation) = 0;
    // These remove every membership of one user, or of one room; the third removes a single user
    // and room pair.
    virtual void deleteUserToRoomRelationsByUserId(qint64 userId) = 0;
    virtual void deleteUserToRoomRelationsByRoomId(qint64 roomId) = 0;
    virtual void deleteUserToRoomRelation(qint64 userId, qint64 roomId) = 0;
    virtual QList<qint64> getRoomIdsByUserId(qint64 userId) = 0;
    virtual QList<qint64> getUserIdsByRoomId(qint64 roomId) = 0;
    // The user included, when it is in a room.
    virtual QList<qint64> getUserIdsSharingRoomWithUser(qint64 userId) = 0;
    virtual UserToRoomRelation getUserToRoomRelation(qint64 userId, qint64 roomId) = 0;
    // Set-valued queries return a UserToRoomRelationSet rather than a list, and the by-ids form
    // gathers several rooms in one call.
    virtual UserToRoomRelationSet getUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) = 0;
    virtual UserToRoomRelationSet getUserToRoomRelationsByUserId(qint64 userId) = 0;
    virtual UserToRoomRelationSet getUserToRoomRelationsByRoomId(qint64 roomId) = 0;
    virtual QList<qint64> getModeratorUserIdsByRoomId(qint64 roomId) = 0;
    virtual UserToRoomRelationSet getAllUserToRoomRelations() = 0;
};
