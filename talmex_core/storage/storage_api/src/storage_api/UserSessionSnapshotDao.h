#pragma once

#include <QList>

class QByteArray;
class UserSessionSnapshot;

// Snapshots of logged-in sessions, kept across restarts.
class UserSessionSnapshotDao {
public:
    virtual ~UserSessionSnapshotDao() = default;

    virtual QList<UserSessionSnapshot> selectAllUserSessionSnapshots() = 0;
    // A plain insert: the session id must not be stored yet.
    virtual void insertUserSessionSnapshot(const UserSessionSnapshot& snapshot) = 0;
    virtual void deleteUserSessionSnapshotByUserSessionId(const QByteArray& userSessionId) = 0;
    virtual void deleteAllUserSessionSnapshots() = 0;
};
