#include "TcpConnectionFinder.h"

#include "TalmexServer.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

#include <QSet>

namespace {

// The connection bound to the session most recently, or null.
TcpConnection* latestConnectionOfSession(TalmexServer* server, const QByteArray& userSessionId)
{
    const TcpConnectionList connections = server->tcpConnectionPool()->allByUserSessionId(userSessionId);
    return connections.isEmpty() ? nullptr : connections.first();
}

// The connection that events reach for the session, or null. A session whose
// user must first change the password sees nothing of the others' doings,
// nor does an ending one.
TcpConnection* eventConnectionOfSession(TalmexServer* server, const UserSession* session)
{
    if (session->isPasswordChangeRequired() || session->isEnding())
        return nullptr;
    return latestConnectionOfSession(server, session->userSessionId());
}

void appendLatestConnectionsOfUser(TalmexServer* server, qint64 userId, TcpConnectionList* result)
{
    server->userSessionPool()->forEachByUserId(userId, [server, result](UserSession* session) {
        if (TcpConnection* connection = eventConnectionOfSession(server, session))
            result->append(connection);
    });
}

bool isStrictlyAscending(const QList<qint64>& ids)
{
    for (qsizetype i = 1; i < ids.size(); ++i) {
        if (ids.at(i - 1) >= ids.at(i))
            return false;
    }
    return true;
}

} // namespace

TcpConnectionList TcpConnectionFinder::allByUserSessionId(const QByteArray& userSessionId) const
{
    TcpConnectionList result;
    const UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
    if (session == nullptr || session->isEnding())
        return result;
    if (TcpConnection* connection = latestConnectionOfSession(m_server, userSessionId))
        result.append(connection);
    return result;
}

TcpConnectionList TcpConnectionFinder::allByUserId(qint64 userId) const
{
    TcpConnectionList result;
    appendLatestConnectionsOfUser(m_server, userId, &result);
    return result;
}

TcpConnectionList TcpConnectionFinder::allByUserIds(const QList<qint64>& userIds) const
{
    // A connection is bound to one session and a session belongs to one user,
    // so the only way to meet a connection twice is to list its user twice:
    // skipping repeated user ids keeps each connection once without comparing
    // connections.
    TcpConnectionList result;
    if (isStrictlyAscending(userIds)) {
        for (qint64 userId : userIds)
            appendLatestConnectionsOfUser(m_server, userId, &result);
        return result;
    }
    QSet<qint64> seenUserIds;
    seenUserIds.reserve(userIds.size());
    for (qint64 userId : userIds) {
        if (seenUserIds.contains(userId))
            continue;
        seenUserIds.insert(userId);
        appendLatestConnectionsOfUser(m_server, userId, &result);
    }
    return result;
}

TcpConnectionList TcpConnectionFinder::allByRoomId(qint64 roomId) const
{
    return allByUserIds(m_server->engine()->userEngine()->getUserIdsByRoomId(roomId));
}

TcpConnectionList TcpConnectionFinder::allSharingRoomWithUser(qint64 userId) const
{
    return allByUserIds(m_server->engine()->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(userId));
}

TcpConnectionList TcpConnectionFinder::allRelatedToUser(qint64 userId) const
{
    // The administrators merged with the users sharing a room, ascending.
    return allByUserIds(m_server->engine()->userEngine()->getRelatedUserIds(userId));
}

TcpConnectionList TcpConnectionFinder::all() const
{
    TcpConnectionList result;
    for (UserSession* session : m_server->userSessionPool()->all()) {
        if (TcpConnection* connection = eventConnectionOfSession(m_server, session))
            result.append(connection);
    }
    return result;
}
