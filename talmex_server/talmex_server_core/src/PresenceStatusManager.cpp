/*
 * Keeps two maps keyed by user id: the status each user chose, and the final status last computed.
 * Signals from the pools only schedule a refresh for a user id. The refresh runs on the next pass
 * of the event loop and recomputes the final status from the user's sessions, the chosen status
 * and the intercom summary. It sends PresenceStatusChangedEvent to the connections related to that
 * user only when the result differs from the stored value, and Offline stands in for a user with
 * nothing stored.
 */
#include "PresenceStatusManager.h"

#include "IntercomSummaryManager.h"
#include "TalmexServer.h"
#include "tcp_connection/TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "intercom/UserIntercomSummary.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

#include <QDebug>
#include <QTimer>

PresenceStatusManager::PresenceStatusManager(TalmexServer* server) : QObject(server), m_server(server)
{
    UserSessionPool* pool = m_server->userSessionPool();
    // Creating or destroying a session, losing a session's last connection, an idle change and an
    // intercom change can each alter the final status, so each one schedules a refresh for that
    // session's user.
    QObject::connect(pool, &UserSessionPool::userSessionCreated, this, &PresenceStatusManager::scheduleRefresh);
    QObject::connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
                     &PresenceStatusManager::scheduleRefresh);
    QObject::connect(pool, &UserSessionPool::lastConnectionForUserSessionIsAboutToBeDestroyed, this,
                     &PresenceStatusManager::scheduleRefresh);
    QObject::connect(pool, &UserSessionPool::userSessionIdleStateChanged, this,
                     &PresenceStatusManager::scheduleRefresh);
    QObject::connect(pool, &UserSessionPool::userSessionUserIntercomSummaryChanged, this,
                     &PresenceStatusManager::scheduleRefresh);
    // When a connection is tied to a session, that session gains a connection, which can turn Away
    // back into Available or BusyMeeting.
    QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::userSessionIdSet, this,
                     &PresenceStatusManager::onUserSessionIdSet);
}

PresenceStatusManager::~PresenceStatusManager() = default;

void PresenceStatusManager::setPresenceStatus(qint64 userId, const PresenceStatus& status)
{
    // Inserting replaces any earlier choice, and the final status follows on the next pass, not
    // here.
    m_presenceStatuses.insert(userId, status);
    scheduleRefreshByUserId(userId);
}

PresenceStatus PresenceStatusManager::finalPresenceStatus(qint64 userId)
{
    const auto it = m_finalPresenceStatuses.constFind(userId);
    if (it != m_finalPresenceStatuses.constEnd())
        return it.value();
    // A user who has sessions but no status yet has a refresh pending (each
    // new session schedules one): storing its status now would let that
    // refresh see no change, and the users who did not ask would never hear
    // of the log-in. Offline, the status of a user without sessions, is what
    // the refresh compares with anyway.
    const PresenceStatus status = computeFinalPresenceStatus(userId);
    if (status == PresenceStatus::Offline)
        m_finalPresenceStatuses.insert(userId, status);
    return status;
}

bool PresenceStatusManager::isEveryUserSessionIsIdleOrNoConnections(const QList<UserSession*>& sessions) const
{
    // computeFinalPresenceStatus returns Offline before it calls this for a user with no sessions.
    if (sessions.isEmpty()) {
        qCritical() << "Must never enter here";
        return false;
    }
    for (UserSession* session : sessions) {
        // A session counts as active only when it is not idle and still has a connection. One
        // active session is enough to return false.
        if (!session->idleState()
            && !m_server->tcpConnectionPool()->allByUserSessionId(session->userSessionId()).isEmpty())
            return false;
    }
    return true;
}

void PresenceStatusManager::onUserSessionIdSet(TcpConnection* connection)
{
    UserSession* session = m_server->userSessionPool()->findByUserSessionId(connection->userSessionId());
    if (!session) {
        qCritical() << "UserSession not found by userSessionId" << connection->userSessionId().toHex();
        return;
    }
    scheduleRefresh(session);
}

void PresenceStatusManager::scheduleRefresh(UserSession* session)
{
    scheduleRefreshByUserId(session->userId());
}

void PresenceStatusManager::scheduleRefreshByUserId(qint64 userId)
{
    // Because the timer fires on a later pass, several signals in one pass each queue a refresh.
    // The first refresh stores the new status, and the later ones find no change and send nothing.
    QTimer::singleShot(0, this, [this, userId] { refreshFinalPresenceStatus(userId); });
}

void PresenceStatusManager::refreshFinalPresenceStatus(qint64 userId)
{
    const PresenceStatus status = computeFinalPresenceStatus(userId);
    // A user with no stored final status compares as Offline, so a user who stays offline is never
    // announced.
    if (status == m_finalPresenceStatuses.value(userId, PresenceStatus::Offline))
        return;
    m_finalPresenceStatuses.insert(userId, status);
    client_server_protocol::PresenceStatusMap statuses;
    statuses.insert(userId, status);
    TcpConnectionFinder(m_server).allRelatedToUser(userId).sendToClients(
        client_server_protocol::PresenceStatusChangedEvent(statuses));
}

PresenceStatus PresenceStatusManager::computeFinalPresenceStatus(qint64 userId) const
{
    const QList<UserSession*> sessions = m_server->userSessionPool()->allByUserId(userId);
    if (sessions.isEmpty())
        return PresenceStatus::Offline;
    // Any chosen status other than Available wins outright. Available, which is also the default
    // when the user chose nothing, becomes Away when every session is idle or has no connection.
    // Otherwise it becomes BusyMeeting when the intercom summary has any room to receive audio
    // from or stream audio to.
    const PresenceStatus chosen = m_presenceStatuses.value(userId, PresenceStatus::Available);
    if (!(chosen == PresenceStatus::Available))
        return chosen;
    if (isEveryUserSessionIsIdleOrNoConnections(sessions))
        return PresenceStatus::Away;
    const UserIntercomSummary summary = m_server->intercomSummaryManager()->userIntercomSummary(userId);
    if (!summary.peersToReceiveAudioFrom().roomIds().isEmpty() || !summary.peersToStreamAudioTo().roomIds().isEmpty())
        return PresenceStatus::BusyMeeting;
    return PresenceStatus::Available;
}
