#pragma once

#include <QList>

class QByteArray;
class TalmexServer;
class TcpConnectionList;

// The connections that an event for some users must reach. Every look-up goes
// from users to their sessions (UserSessionPool) and from each session to the
// one connection bound to it most recently; connections that are not bound to
// a session (clients before log-in) are never found, nor are those of an
// ending session or of a session whose user must first change its password. A small value built on
// the stack where needed; nothing is cached. Main thread only.
class TcpConnectionFinder {
public:
    explicit TcpConnectionFinder(TalmexServer* server) : m_server(server) {}

    // The session's most recently bound connection; empty when the session
    // does not exist or is ending, even if connections still carry its id.
    TcpConnectionList allByUserSessionId(const QByteArray& userSessionId) const;
    // One connection per session of the user.
    TcpConnectionList allByUserId(qint64 userId) const;
    // One connection per session of each listed user, each connection once.
    TcpConnectionList allByUserIds(const QList<qint64>& userIds) const;
    // The room's members (from the engine).
    TcpConnectionList allByRoomId(qint64 roomId) const;
    // Everybody sharing at least one room with the user.
    TcpConnectionList allSharingRoomWithUser(qint64 userId) const;
    // Every administrator and everybody sharing a room with the user.
    TcpConnectionList allRelatedToUser(qint64 userId) const;
    // One connection per session of the server.
    TcpConnectionList all() const;

private:
    TalmexServer* m_server;
};
