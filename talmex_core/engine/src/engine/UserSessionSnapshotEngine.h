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
    // Only users that exist and are Active keep snapshots: the others' are
    // dropped, here and on a single save.
    virtual void replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>& snapshots) = 0;
    virtual void saveUserSessionSnapshot(const UserSessionSnapshot& snapshot) = 0;
    virtual void deleteUserSessionSnapshot(const QByteArray& userSessionId) = 0;
};
