#pragma once

#include <QList>
#include <QObject>

class QByteArray;
class UserSessionSnapshot;

// Saved user sessions, so that they survive a restart. Emits no events.
class UserSessionSnapshotEngine : public QObject {
public:
    explicit UserSessionSnapshotEngine(QObject* parent) : QObject(parent) {}

    // Reads all and deletes them.
    virtual QList<UserSessionSnapshot> takeAllUserSessionSnapshots() = 0;
    // Snapshots of users that no longer exist are dropped.
    virtual void replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>& snapshots) = 0;
    virtual void saveUserSessionSnapshot(const UserSessionSnapshot& snapshot) = 0;
    virtual void deleteUserSessionSnapshot(const QByteArray& userSessionId) = 0;
};
