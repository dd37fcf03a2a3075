/*
 * Keeps every live session in three indexes (by id, by id hash and by user id) from
 * createUserSession until the session's destruction signal is relayed, and re-emits each session's
 * signals as pool-wide signals. Web sessions are also kept in a per-user map ordered by age, so a
 * creation past the cap can end the oldest. The end of each TCP connection is watched so that a
 * session hears when its last connection is going. Free functions make session ids, the view a
 * client gets of a session and each client type's time-out.
 */
#include "session/UserSessionPool.h"

#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "misc/RandomUtil.h"
#include "session/ClientType.h"
#include "session/UserSession.h"
#include "session/UserSessionInfo.h"

#include <QDebug>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSet>

UserSessionPool::UserSessionPool(TalmexServer* server) : QObject(server), m_server(server)
{
    // Every connection's end comes here; onConnectionIsAboutToBeDestroyed picks out the last
    // connection of a session.
    QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::connectionIsAboutToBeDestroyed, this,
                     &UserSessionPool::onConnectionIsAboutToBeDestroyed);
}

UserSession* UserSessionPool::createUserSession(qint64 userId, const QByteArray& userSessionId,
                                                const ClientType& clientType, const QString& clientDeviceToken,
                                                const QString& voIpDeviceToken,
                                                const QByteArray& pushNotificationEncryptionKey,
                                                bool isClientSignedByProductionCertificate)
{
    auto* session = new UserSession(userId, userSessionId, clientType, clientDeviceToken, voIpDeviceToken,
                                    pushNotificationEncryptionKey, isClientSignedByProductionCertificate, m_server,
                                    this);
    // The session is indexed before any signal goes out, so userSessionCreated listeners can
    // already find it.
    m_userSessionsByUserSessionId.insert(session->userSessionId(), session);
    m_userSessionsByUserSessionIdHash.insert(session->userSessionIdHash(), session);
    m_userSessionsByUserId.insert(session->userId(), session);

    // Direct, so the pool drops the session within the emission, while the pointer is still valid;
    // a queued delivery would arrive after the session is gone.
    QObject::connect(session, &UserSession::isAboutToBeDestroyed, this,
                     &UserSessionPool::onUserSessionIsAboutToBeDestroyed, Qt::DirectConnection);
    QObject::connect(session, &UserSession::idleStateChanged, this, &UserSessionPool::onUserSessionIdleStateChanged,
                     Qt::DirectConnection);
    QObject::connect(session, &UserSession::userIntercomSummaryChanged, this,
                     &UserSessionPool::onUserSessionUserIntercomSummaryChanged, Qt::DirectConnection);
    // Signal-to-signal relays need the session's signal to carry the session itself; the idle and
    // intercom signals go through slots instead, which recover it from sender().
    QObject::connect(session, &UserSession::userSessionSettingsChanged, this,
                     &UserSessionPool::userSessionClientSettingsChanged, Qt::DirectConnection);
    QObject::connect(session, &UserSession::udpCryptKeyChanged, this, &UserSessionPool::userSessionUdpCryptKeyChanged,
                     Qt::DirectConnection);
    QObject::connect(session, &UserSession::clientDeviceTokenChanged, this,
                     &UserSessionPool::userSessionClientDeviceTokenChanged, Qt::DirectConnection);
    QObject::connect(session, &UserSession::voIpDeviceTokenChanged, this,
                     &UserSessionPool::userSessionVoIpDeviceTokenChanged, Qt::DirectConnection);
    QObject::connect(session, &UserSession::pushNotificationEncryptionKeyChanged, this,
                     &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged, Qt::DirectConnection);
    QObject::connect(session, &UserSession::openedWithStoredHashMarked, this,
                     &UserSessionPool::userSessionOpenedWithStoredHashMarked, Qt::DirectConnection);

    // The web session is counted before the cap is checked, and the oldest is ended only after
    // listeners have heard of the new session.
    if (clientType == ClientType::Web)
        addWebSession(session);
    Q_EMIT userSessionCreated(session);
    if (clientType == ClientType::Web)
        endSurplusWebSessions(userId);
    return session;
}

void UserSessionPool::addWebSession(UserSession* session)
{
    // The ordinal breaks ties: two sessions created at millisecond 1000 with ordinals 5 and 6 get
    // the keys (1000,5) < (1000,6), so the first created sorts first, and no two keys are ever
    // equal.
    const WebSessionAge age(session->createdUtcMillis(), m_nextWebSessionOrdinal++);
    m_webSessionAges.insert(session, age);
    m_webSessionsByUserId[session->userId()].emplace(age, session);
}

void UserSessionPool::removeWebSession(UserSession* session)
{
    // A non-web session, or a web session already removed by endSurplusWebSessions, is not here,
    // so a second call during destruction does nothing.
    const auto age = m_webSessionAges.constFind(session);
    if (age == m_webSessionAges.cend())
        return;
    const auto sessions = m_webSessionsByUserId.find(session->userId());
    if (sessions != m_webSessionsByUserId.end()) {
        sessions->erase(age.value());
        // Dropping the empty map lets endSurplusWebSessions stop at its first look-up.
        if (sessions->empty())
            m_webSessionsByUserId.erase(sessions);
    }
    m_webSessionAges.erase(age);
}

void UserSessionPool::endSurplusWebSessions(qint64 userId)
{
    for (;;) {
        // The map is looked up again on each pass because removeWebSession may have erased it.
        // With 1001 sessions one pass ends the oldest, and the next pass finds 1000 and returns.
        const auto sessions = m_webSessionsByUserId.constFind(userId);
        if (sessions == m_webSessionsByUserId.cend() || qsizetype(sessions->size()) <= kMaxWebSessionsPerUser)
            return;
        // begin() holds the smallest key: the earliest creation time, then the lowest ordinal.
        UserSession* oldest = sessions->begin()->second;
        qInfo() << "User" << userId << "has" << qsizetype(sessions->size()) << "web sessions; the oldest ends";
        // Ended here, it counts no more, though it goes only on the next pass.
        removeWebSession(oldest);
        // The session stays in this set until onUserSessionIsAboutToBeDestroyed removes it.
        m_endingUserSessions.insert(oldest);
        oldest->deleteLater();
    }
}

UserSession* UserSessionPool::findByUserSessionId(const QByteArray& userSessionId) const
{
    // A missing key gives a default-constructed pointer, which is null.
    return m_userSessionsByUserSessionId.value(userSessionId);
}

UserSession* UserSessionPool::findByUserSessionIdHash(const QByteArray& userSessionIdHash) const
{
    return m_userSessionsByUserSessionIdHash.value(userSessionIdHash);
}

QList<UserSession*> UserSessionPool::allByUserId(qint64 userId) const
{
    return m_userSessionsByUserId.values(userId);
}

QList<UserSession*> UserSessionPool::allByUserIds(const QList<qint64>& userIds) const
{
    QList<UserSession*> sessions;
    for (qint64 userId : userIds)
        forEachByUserId(userId, [&sessions](UserSession* session) { sessions.append(session); });
    return sessions;
}

QList<UserSession*> UserSessionPool::allByRoomIds(const QList<qint64>& roomIds) const
{
    QList<UserSession*> sessions;
    UserEngine* userEngine = m_server->engine()->userEngine();
    if (roomIds.size() == 1) {
        // The members of one room are distinct users, so their sessions are too.
        return allByUserIds(userEngine->getUserIdsByRoomId(roomIds.first()));
    }
    // Deduplicates across rooms: a user in rooms 1 and 2 appears in both member lists, but each of
    // that user's sessions is appended once, where it is first met.
    QSet<UserSession*> seen;
    for (qint64 roomId : roomIds) {
        for (UserSession* session : allByUserIds(userEngine->getUserIdsByRoomId(roomId))) {
            if (!seen.contains(session)) {
                seen.insert(session);
                sessions.append(session);
            }
        }
    }
    return sessions;
}

QList<UserSession*> UserSessionPool::all() const
{
    // Hash order, not creation order.
    return m_userSessionsByUserSessionId.values();
}

void UserSessionPool::onUserSessionIsAboutToBeDestroyed(UserSession* userSession)
{
    // The session leaves the pool also when one who follows its end throws.
    const auto removal = qScopeGuard([this, userSession] {
        m_userSessionsByUserSessionId.remove(userSession->userSessionId());
        m_userSessionsByUserSessionIdHash.remove(userSession->userSessionIdHash());
        // Removing by key and value takes out only this session, not the user's other sessions.
        m_userSessionsByUserId.remove(userSession->userId(), userSession);
        removeWebSession(userSession);
        m_endingUserSessions.remove(userSession);
    });
    Q_EMIT userSessionIsAboutToBeDestroyed(userSession);
}

void UserSessionPool::onUserSessionIdleStateChanged()
{
    // qobject_cast gives null when the sender is not a UserSession, and then nothing is relayed.
    if (auto* session = qobject_cast<UserSession*>(sender()))
        Q_EMIT userSessionIdleStateChanged(session);
}

void UserSessionPool::onUserSessionUserIntercomSummaryChanged()
{
    if (auto* session = qobject_cast<UserSession*>(sender()))
        Q_EMIT userSessionUserIntercomSummaryChanged(session);
}

void UserSessionPool::onConnectionIsAboutToBeDestroyed(TcpConnection* connection)
{
    const QByteArray& userSessionId = connection->userSessionId();
    // A connection bound to no session has an empty id.
    if (userSessionId.isEmpty())
        return;
    // The code goes on only when the pool lists exactly one connection under this id. With two
    // listed it returns and waits for the other connection to end.
    if (m_server->tcpConnectionPool()->allByUserSessionId(userSessionId).size() != 1)
        return;
    UserSession* session = m_userSessionsByUserSessionId.value(userSessionId);
    if (!session)
        return;
    Q_EMIT lastConnectionForUserSessionIsAboutToBeDestroyed(session);
    session->onLastTcpConnectionForThisSessionIsAboutToBeDestroyed();
}

QByteArray generateUserSessionId()
{
    // This length is also what the restore from snapshots requires of a stored id.
    return RandomUtil::randomBytes(UserSessionPool::kUserSessionIdLength);
}

UserSessionInfo toUserSessionInfo(UserSession* userSession)
{
    quint32 clientIpV4Address = 0;
    const TcpConnectionList connections =
        userSession->server()->tcpConnectionPool()->allByUserSessionId(userSession->userSessionId());
    if (!connections.isEmpty()) {
        bool isIpV4 = false;
        // Only the first listed connection's address is used.
        const quint32 address = connections.first()->peerAddress().toIPv4Address(&isIpV4);
        if (isIpV4)
            clientIpV4Address = address;
    }
    return UserSessionInfo(userSession->userSessionIdHash(), userSession->createdUtcMillis(), clientIpV4Address,
                           userSession->clientType());
}

qint64 userSessionTimeoutMillis(const ClientType& clientType, const TalmexServerConfig& config)
{
    if (clientType == ClientType::Web)
        return qint64(config.webApiSessionTimeoutInSec()) * 1000;
    if (clientType.isMobile())
        return qint64(config.mobileSessionTimeoutInSec()) * 1000;
    // Callers read -1 as "no time-out": the expirer arms no timer, and the preserver treats such a
    // snapshot as expired.
    return -1;
}
