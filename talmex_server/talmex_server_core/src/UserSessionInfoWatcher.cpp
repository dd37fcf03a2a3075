/*
 * Turns session lifecycle signals into client notifications. Three signals schedule a created or
 * updated info event: session creation, a connection getting its session id, and the loss of a
 * session's last connection. Session destruction schedules a deleted event. Every send is deferred
 * with a zero-delay single shot, so it runs after the emitting code has returned. The created and
 * updated paths look the session up again by id at that point and send nothing if it is gone.
 */
#include "UserSessionInfoWatcher.h"

#include "TalmexServer.h"
#include "tcp_connection/TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "messages/ChangeEventMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionInfo.h"
#include "session/UserSessionPool.h"

#include <QTimer>

UserSessionInfoWatcher::UserSessionInfoWatcher(TalmexServer* server) : QObject(server), m_server(server)
{
    UserSessionPool* pool = m_server->userSessionPool();
    QObject::connect(pool, &UserSessionPool::userSessionCreated, this, &UserSessionInfoWatcher::onUserSessionCreated);
    QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::userSessionIdSet, this,
                     &UserSessionInfoWatcher::onUserSessionIdSet);
    QObject::connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
                     &UserSessionInfoWatcher::onUserSessionIsAboutToBeDestroyed);
    QObject::connect(pool, &UserSessionPool::lastConnectionForUserSessionIsAboutToBeDestroyed, this,
                     &UserSessionInfoWatcher::onLastConnectionForUserSessionIsAboutToBeDestroyed);
}

UserSessionInfoWatcher::~UserSessionInfoWatcher() = default;

void UserSessionInfoWatcher::onUserSessionCreated(UserSession* session)
{
    scheduleInfoEvent(session->userSessionId(), true);
}

void UserSessionInfoWatcher::onUserSessionIdSet(TcpConnection* connection)
{
    scheduleInfoEvent(connection->userSessionId(), false);
}

void UserSessionInfoWatcher::onLastConnectionForUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    scheduleInfoEvent(session->userSessionId(), false);
}

void UserSessionInfoWatcher::scheduleInfoEvent(const QByteArray& userSessionId, bool isCreated)
{
    // The id is captured by value instead of the session pointer because the session may be
    // destroyed before the timer fires; with this as context, the call is dropped if the watcher
    // is gone.
    QTimer::singleShot(0, this, [this, userSessionId, isCreated] {
        UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId);
        if (!session)
            return;
        const UserSessionInfo info = toUserSessionInfo(session);
        // Recipients are all connections of the user as found at send time, so a connection opened
        // in between also gets the event.
        const TcpConnectionList connections = TcpConnectionFinder(m_server).allByUserId(session->userId());
        if (isCreated)
            connections.sendToClients(client_server_protocol::UserSessionCreatedEvent(info));
        else
            connections.sendToClients(client_server_protocol::UserSessionInfoUpdatedEvent(info));
    });
}

void UserSessionInfoWatcher::onUserSessionIsAboutToBeDestroyed(UserSession* session)
{
    // The user id and id hash are copied now because the session no longer exists when the
    // deferred send runs; the deleted event carries the hash, not the session id.
    const qint64 userId = session->userId();
    const QByteArray userSessionIdHash = session->userSessionIdHash();
    QTimer::singleShot(0, this, [this, userId, userSessionIdHash] {
        TcpConnectionFinder(m_server).allByUserId(userId).sendToClients(
            client_server_protocol::UserSessionDeletedEvent(userSessionIdHash));
    });
}
