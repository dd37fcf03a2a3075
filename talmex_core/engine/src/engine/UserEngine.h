#pragma once

#include <QList>
#include <QObject>

class User;
class UserSet;

// Users: creation, change, the deletion cascade and the user queries.
class UserEngine : public QObject {
public:
    explicit UserEngine(QObject* parent) : QObject(parent) {}

    virtual qint64 nextUserId() = 0;
    // The caller has set a new id; an existing id is refused. False (and
    // logged) when nothing was stored.
    virtual bool createUser(const User& user) = 0;
    // The complete new state. A new state of DeletionInProgress schedules the
    // user's deletion one second later, which goes ahead only if the status
    // is still DeletionInProgress then, and is run again until it is stored. A change that ends the user's
    // sessions (User::endsSessions) deletes their snapshots with it.
    virtual void updateUser(const User& user) = 0;
    // Deletes the user with everything that refers to it.
    virtual void deleteUser(qint64 userId) = 0;
    virtual UserSet getAllUsers() = 0;
    virtual User getUserByUserId(qint64 userId) = 0;
    virtual User getUserByUserName(const QString& userName) = 0;
    // The lowest-id user whose first e-mail address names the same mailbox
    // as the text (emailAddressKey()); text longer than a mailbox can be
    // finds nobody. A look-up makes one key: those of the users' addresses
    // are kept from when the users were stored or first read.
    virtual User getUserByEmailAddress(const QString& emailAddress) = 0;
    virtual UserSet getUsersByUserIds(const QList<qint64>& userIds) = 0;
    virtual UserSet getUsersByRoomId(qint64 roomId) = 0;
    virtual QList<qint64> getUserIdsByRoomId(qint64 roomId) = 0;
    // Every administrator and everybody sharing a room with the user,
    // ascending and unique.
    virtual QList<qint64> getRelatedUserIds(qint64 userId) = 0;
    // Deletes every user left in DeletionInProgress (by a run that ended
    // before their deletion was stored), as a deferred deletion does. For the
    // server's start; a failed read or write is tried again later.
    virtual void resumePendingDeletions() = 0;
};
