/*
 * Holds, per room, an ascending set of the user ids granted remote control of the owning session,
 * and announces each change with RemoteControlEnabledEvent, naming the owning session's user as
 * the allower. Granting sends the new set to the users in it, and withdrawing sends an empty set
 * to those removed. Pool signals stay connected only while some grant exists: every change that
 * makes the map empty or non-empty calls watchPoolWhileGranting. When another session is created,
 * a queued call resends that user's grants. When the owning session is about to be destroyed,
 * every grant is withdrawn.
 */
#include "RemoteControlAccessKeeper.h"

#include "TalmexServer.h"
#include "TcpConnectionFinder.h"
#include "tcp_connection/TcpConnectionList.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

#include <QMetaObject>

#include <algorithm>
#include <iterator>

// Only the pointer is stored, and the id is read through it on each comparison, so what it points
// to must outlive the keeper.
RemoteControlAccessKeeper::RemoteControlAccessKeeper(TalmexServer* server, const QByteArray* userSessionId)
    : m_server(server), m_userSessionId(userSessionId)
{
}

RemoteControlAccessKeeper::~RemoteControlAccessKeeper() = default;

void RemoteControlAccessKeeper::watchPoolWhileGranting()
{
    // Only a keeper with grants has anything to do when sessions come and
    // go: listening always would make every log-in call every session's
    // keeper.
    const bool isNeeded = !m_enabledUserIdsByRoomId.isEmpty();
    if (isNeeded == m_isWatchingPool)
        return;
    m_isWatchingPool = isNeeded;
    UserSessionPool* pool = m_server->userSessionPool();
    if (isNeeded) {
        QObject::connect(pool, &UserSessionPool::userSessionCreated, this,
                         &RemoteControlAccessKeeper::onUserSessionCreated);
        QObject::connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
                         &RemoteControlAccessKeeper::onUserSessionIsAboutToBeDestroyed);
    } else {
        // Drops every connection from the pool to this keeper in one call.
        QObject::disconnect(pool, nullptr, this, nullptr);
    }
}

bool RemoteControlAccessKeeper::setRemoteControlEnabled(qint64 roomId, const QList<qint64>& enabledUserIds)
{
    // Clients' lists are normalised first: membership and the withdrawn
    // users are computed on ascending lists without repeats.
    const FlatSet<qint64> enabled(enabledUserIds);
    const auto it = m_enabledUserIdsByRoomId.constFind(roomId);
    // An empty list withdraws the room's grant: the former users receive an empty set, then the
    // room is removed and watching may stop.
    if (enabled.isEmpty()) {
        if (it == m_enabledUserIdsByRoomId.constEnd())
            return true;
        const FlatSet<qint64> old = it.value();
        sendRemoteControlEnabledEvent(roomId, FlatSet<qint64>(), old);
        m_enabledUserIdsByRoomId.remove(roomId);
        watchPoolWhileGranting();
        return true;
    }
    if (it == m_enabledUserIdsByRoomId.constEnd()) {
        // Only a new room counts against the cap, so changing the set of a room already granted is
        // always accepted.
        if (m_enabledUserIdsByRoomId.size() >= kMaxGrantedRooms)
            return false;
        m_enabledUserIdsByRoomId.insert(roomId, enabled);
        watchPoolWhileGranting();
        sendRemoteControlEnabledEvent(roomId, enabled, enabled);
        return true;
    }
    const FlatSet<qint64> old = it.value();
    if (old == enabled)
        return true;
    QList<qint64> withdrawn;
    // Example: old {1,2,5} and new {2,7} give withdrawn {1,5}. Users 2 and 7 receive {2,7}, then
    // users 1 and 5 receive an empty set.
    std::set_difference(old.begin(), old.end(), enabled.begin(), enabled.end(), std::back_inserter(withdrawn));
    m_enabledUserIdsByRoomId.insert(roomId, enabled);
    sendRemoteControlEnabledEvent(roomId, enabled, enabled);
    if (!withdrawn.isEmpty())
        sendRemoteControlEnabledEvent(roomId, FlatSet<qint64>(), FlatSet<qint64>(withdrawn));
    return true;
}

void RemoteControlAccessKeeper::onScreenSharingFinished(qint64 roomId)
{
    const auto it = m_enabledUserIdsByRoomId.constFind(roomId);
    if (it == m_enabledUserIdsByRoomId.constEnd())
        return;
    const FlatSet<qint64> old = it.value();
    sendRemoteControlEnabledEvent(roomId, FlatSet<qint64>(), old);
    m_enabledUserIdsByRoomId.remove(roomId);
    watchPoolWhileGranting();
}

bool RemoteControlAccessKeeper::isAccessGranted(qint64 userId, qint64 roomId) const
{
    const auto it = m_enabledUserIdsByRoomId.constFind(roomId);
    return it != m_enabledUserIdsByRoomId.constEnd() && it.value().contains(userId);
}

void RemoteControlAccessKeeper::onUserSessionCreated(UserSession* session)
{
    // Heard only while the keeper holds grants (watchPoolWhileGranting).
    if (session->userSessionId() == *m_userSessionId)
        return;
    const QByteArray userSessionId = session->userSessionId();
    // Queued, so the lookup happens after the pool's current change is complete. The id is
    // captured rather than the pointer, and a session gone by then is simply skipped.
    QMetaObject::invokeMethod(
        this, [this, userSessionId] { onOtherUserSessionCreated(userSessionId); }, Qt::QueuedConnection);
}

void RemoteControlAccessKeeper::onOtherUserSessionCreated(const QByteArray& userSessionId)
{
    // The grants may have been withdrawn before the queued call ran.
    if (m_enabledUserIdsByRoomId.isEmpty())
        return;
    UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
    if (!session)
        return;
    const qint64 userId = session->userId();
    const TcpConnectionFinder finder(m_server);
    for (auto it = m_enabledUserIdsByRoomId.constBegin(); it != m_enabledUserIdsByRoomId.constEnd(); ++it) {
        // A user granted in several rooms receives one event per room, sent to all of that user's
        // connections, not only the new session's.
        if (it.value().contains(userId)) {
            finder.allByUserId(userId).sendToClients(
                client_server_protocol::RemoteControlEnabledEvent(allowerUserId(), it.key(), it.value()));
        }
    }
}

void RemoteControlAccessKeeper::onUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    // Only the end of the owning session ends the grants; other sessions ending changes nothing.
    if (session->userSessionId() != *m_userSessionId || m_enabledUserIdsByRoomId.isEmpty())
        return;
    const QMap<qint64, FlatSet<qint64>> grants = m_enabledUserIdsByRoomId;
    for (auto it = grants.constBegin(); it != grants.constEnd(); ++it)
        sendRemoteControlEnabledEvent(it.key(), FlatSet<qint64>(), it.value());
    m_enabledUserIdsByRoomId.clear();
    watchPoolWhileGranting();
}

qint64 RemoteControlAccessKeeper::allowerUserId() const
{
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(*m_userSessionId);
    // Events sent after the owning session has left the pool carry -1 as the allower.
    return session ? session->userId() : -1;
}

void RemoteControlAccessKeeper::sendRemoteControlEnabledEvent(qint64 roomId, const FlatSet<qint64>& enabledUserIds,
                                                              const FlatSet<qint64>& recipientUserIds) const
{
    // enabledUserIds is the content and recipientUserIds decides who hears it, which lets the same
    // call both grant and withdraw.
    TcpConnectionFinder(m_server)
        .allByUserIds(recipientUserIds.values())
        .sendToClients(client_server_protocol::RemoteControlEnabledEvent(allowerUserId(), roomId, enabledUserIds));
}
