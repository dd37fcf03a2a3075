#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>

class TalmexServer;
class UserSession;
class UserSessionSnapshot;

// Keeps the sessions whose clients come back after a server restart: web
// sessions (their id is in a cookie) and mobile sessions with a device token
// (their devices get pushes and resume them). It saves a snapshot of each on
// creation and on every change of its tokens or push key, drops it when the
// session ends, saves all every 60 s, and at start-up recreates every stored
// session that has not expired. Nothing is written at shutdown: the last
// save stands. Ending sessions are never saved, and a snapshot is restored
// only while its user exists and is Active. A session ended by a log-out, a
// revocation or a change of its user had its snapshot removed in the pass
// that ended it; the others (expiry, the last connection gone, a refused
// log-in) have it deleted when they go, tried again while the write or its
// commit fails, and no restore brings them back meanwhile.
class UserSessionPreserver : public QObject {
public:
    static constexpr qint64 kSaveAllIntervalMillis = 60000;

    explicit UserSessionPreserver(TalmexServer* server);

    // Runs once, on the first event-loop pass after construction.
    void restoreUserSessionsFromSnapshots();
    bool isUserSessionSnapshotExpired(const UserSessionSnapshot& snapshot) const;

    static bool qualifiesForSnapshot(const UserSession* userSession);
    static UserSessionSnapshot toUserSessionSnapshot(const UserSession* userSession);

private:
    void saveUserSessionSnapshot(UserSession* userSession);
    void deleteUserSessionSnapshot(UserSession* userSession);
    // One write, tried again until it is committed, for every ended
    // session whose snapshot deletion is not stored yet.
    void deleteEndedSessionSnapshots();
    void saveAllUserSessionSnapshots();

    TalmexServer* m_server;
    // Ended sessions whose snapshot deletion is not committed yet: none of
    // them is restored.
    QSet<QByteArray> m_endedUserSessionIds;
    // Those of them the deletion underway wrote in its last run.
    QSet<QByteArray> m_deletedUserSessionIds;
    bool m_isDeletionUnderway = false;
};
