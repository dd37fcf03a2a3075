#pragma once

#include "sets/FlatSet.h"

#include <QByteArray>
#include <QMap>
#include <QObject>

class TalmexServer;
class UserSession;

// The remote-control grants of one screen-sharing session: per room, the
// users allowed to send keyboard and mouse input to that session's screen.
// Tells the users concerned whenever their access begins or ends, and tells
// a granted user who logs in again. Owned by its session, which deletes it
// first thing in its destructor. Main thread only.
class RemoteControlAccessKeeper : public QObject {
public:
    RemoteControlAccessKeeper(TalmexServer* server, const QByteArray* userSessionId);
    ~RemoteControlAccessKeeper() override;

    // Rooms in which one session may hold grants at once.
    static constexpr qsizetype kMaxGrantedRooms = 256;

    // The list is taken as a set: order and repeats do not matter. False,
    // and nothing changed, when the grant would be one in a room beyond
    // kMaxGrantedRooms.
    bool setRemoteControlEnabled(qint64 roomId, const QList<qint64>& enabledUserIds);
    void onScreenSharingFinished(qint64 roomId);
    bool isAccessGranted(qint64 userId, qint64 roomId) const;

private:
    void onUserSessionCreated(UserSession* session);
    void onUserSessionIsAboutToBeDestroyed(UserSession* session);
    void onOtherUserSessionCreated(const QByteArray& userSessionId);
    // Listens to the pool's sessions while the keeper holds grants, not
    // otherwise.
    void watchPoolWhileGranting();
    // The user of the own session, -1 when the pool no longer has it.
    qint64 allowerUserId() const;
    void sendRemoteControlEnabledEvent(qint64 roomId, const FlatSet<qint64>& enabledUserIds,
                                       const FlatSet<qint64>& recipientUserIds) const;

    TalmexServer* m_server;
    const QByteArray* m_userSessionId;
    QMap<qint64, FlatSet<qint64>> m_enabledUserIdsByRoomId;
    bool m_isWatchingPool = false;
};
