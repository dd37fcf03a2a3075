#include "session/UserSessionPreserver.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/RetriedWrite.h"
#include "engine/UserEngine.h"
#include "engine/UserSessionSnapshotEngine.h"
#include "prime/GreenTimer.h"
#include "session/UserSession.h"
#include "session/UserSessionExpirer.h"
#include "session/UserSessionPool.h"
#include "session/UserSessionSnapshot.h"
#include "user/User.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

UserSessionPreserver::UserSessionPreserver(TalmexServer* server) : QObject(server), m_server(server)
{
    UserSessionPool* pool = m_server->userSessionPool();
    QObject::connect(pool, &UserSessionPool::userSessionCreated, this, &UserSessionPreserver::saveUserSessionSnapshot);
    QObject::connect(pool, &UserSessionPool::userSessionClientDeviceTokenChanged, this,
                     &UserSessionPreserver::saveUserSessionSnapshot);
    QObject::connect(pool, &UserSessionPool::userSessionVoIpDeviceTokenChanged, this,
                     &UserSessionPreserver::saveUserSessionSnapshot);
    QObject::connect(pool, &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged, this,
                     &UserSessionPreserver::saveUserSessionSnapshot);
    QObject::connect(pool, &UserSessionPool::userSessionOpenedWithStoredHashMarked, this,
                     &UserSessionPreserver::saveUserSessionSnapshot);
    QObject::connect(pool, &UserSessionPool::userSessionIsAboutToBeDestroyed, this,
                     &UserSessionPreserver::deleteUserSessionSnapshot);

    auto* saveAllTimer = new GreenTimer(this);
    QObject::connect(saveAllTimer, &GreenTimer::timeout, this, &UserSessionPreserver::saveAllUserSessionSnapshots);
    saveAllTimer->setInterval(kSaveAllIntervalMillis);
    saveAllTimer->start();

    QTimer::singleShot(0, this, &UserSessionPreserver::restoreUserSessionsFromSnapshots);
}

bool UserSessionPreserver::qualifiesForSnapshot(const UserSession* userSession)
{
    // An ending session is not to come back after a restart.
    if (userSession->isEnding())
        return false;
    const ClientType clientType = userSession->clientType();
    return clientType == ClientType::Web || (clientType.isMobile() && !userSession->clientDeviceToken().isEmpty());
}

UserSessionSnapshot UserSessionPreserver::toUserSessionSnapshot(const UserSession* userSession)
{
    UserSessionSnapshotProperties properties(
        userSession->clientType(), userSession->clientDeviceToken(), userSession->incomingCallPushToken(),
        userSession->pushNotificationEncryptionKey(), userSession->isClientSignedByProductionCertificate());
    properties.setOpenedWithStoredHash(userSession->isOpenedWithStoredHash());
    return UserSessionSnapshot(userSession->userSessionId(), userSession->userId(), properties,
                               userSession->userSessionExpirer()->lastActivityUtcMillis());
}

bool UserSessionPreserver::isUserSessionSnapshotExpired(const UserSessionSnapshot& snapshot) const
{
    const qint64 timeoutMillis = userSessionTimeoutMillis(snapshot.properties().clientType(), m_server->config());
    if (timeoutMillis == -1) {
        qCritical() << "Timeout is not defined, consider the UserSessionSnapshot expired";
        return true;
    }
    // Compared as the access against now minus the time-out: a stored access
    // time far in the future must not overflow the sum.
    return snapshot.lastAccessedByClientUtcMillis() < QDateTime::currentMSecsSinceEpoch() - timeoutMillis;
}

void UserSessionPreserver::restoreUserSessionsFromSnapshots()
{
    const QList<UserSessionSnapshot> snapshots =
        m_server->engine()->userSessionSnapshotEngine()->takeAllUserSessionSnapshots();
    int restoredCount = 0;
    for (const UserSessionSnapshot& snapshot : snapshots) {
        if (isUserSessionSnapshotExpired(snapshot))
            continue;
        // A row whose key could not be read back (or was cut short) would
        // make a session that an empty or guessable id finds.
        if (snapshot.userSessionId().size() != UserSessionPool::kUserSessionIdLength) {
            qCritical() << "The UserSessionSnapshot has no valid userSessionId, it is dropped";
            continue;
        }
        // An ended session whose deletion is still to be stored stays ended.
        if (m_endedUserSessionIds.contains(snapshot.userSessionId()))
            continue;
        // Two rows can name one id (the key column compares its text and
        // bytes forms apart); a second session under that id would leave the
        // pool's indexes pointing at only one of them.
        if (m_server->userSessionPool()->findByUserSessionId(snapshot.userSessionId())) {
            qCritical() << "The UserSessionSnapshot repeats a restored userSessionId, it is dropped";
            continue;
        }
        // A user changed since the save took its snapshots along in the
        // change; one found here all the same is not restored unless it is
        // still Active.
        const User user = m_server->engine()->userEngine()->getUserByUserId(snapshot.userId());
        if (user.isNull() || user.status() != UserStatus::Active)
            continue;
        const UserSessionSnapshotProperties& properties = snapshot.properties();
        // The creation saves the snapshot again, with the restore as its
        // last access: the new session's time-out starts now.
        UserSession* session = m_server->userSessionPool()->createUserSession(
            snapshot.userId(), snapshot.userSessionId(), properties.clientType(), properties.clientDeviceToken(),
            properties.voIpDeviceToken(), properties.pushNotificationEncryptionKey(),
            properties.isClientSignedByProductionCertificate());
        if (properties.isOpenedWithStoredHash())
            session->markOpenedWithStoredHash();
        ++restoredCount;
    }
    if (restoredCount > 0)
        qDebug().noquote() << QString::number(restoredCount) + " UserSession-s restored from UserSessionSnapshot-s.";
}

void UserSessionPreserver::saveUserSessionSnapshot(UserSession* userSession)
{
    if (qualifiesForSnapshot(userSession))
        m_server->engine()->userSessionSnapshotEngine()->saveUserSessionSnapshot(toUserSessionSnapshot(userSession));
}

void UserSessionPreserver::deleteUserSessionSnapshot(UserSession* userSession)
{
    // Removed in the pass that ended the session: nothing is left to delete.
    if (userSession->isSnapshotRemovalStored())
        return;
    m_endedUserSessionIds.insert(userSession->userSessionId());
    // A deletion still being tried takes this one along on its next run:
    // however many sessions end while the database is locked, one write is
    // tried again (and logged) at a time.
    if (!m_isDeletionUnderway)
        deleteEndedSessionSnapshots();
}

void UserSessionPreserver::deleteEndedSessionSnapshots()
{
    m_isDeletionUnderway = true;
    // Runs also while a session is destroyed: a failure is logged and tried
    // again, and the others who follow the session's end still hear of it.
    RetriedWrite::start(
        m_server->engine(), this, QStringLiteral("deletion of the snapshot of an ending session"),
        [this] {
            m_deletedUserSessionIds = m_endedUserSessionIds;
            for (const QByteArray& userSessionId : std::as_const(m_deletedUserSessionIds))
                m_server->engine()->userSessionSnapshotEngine()->deleteUserSessionSnapshot(userSessionId);
        },
        [this] {
            m_endedUserSessionIds.subtract(m_deletedUserSessionIds);
            m_deletedUserSessionIds.clear();
            m_isDeletionUnderway = false;
            // Sessions that ended after the last run are deleted in a pass
            // of their own.
            if (!m_endedUserSessionIds.isEmpty()) {
                QTimer::singleShot(0, this, [this] {
                    if (!m_isDeletionUnderway && !m_endedUserSessionIds.isEmpty())
                        deleteEndedSessionSnapshots();
                });
            }
        });
}

void UserSessionPreserver::saveAllUserSessionSnapshots()
{
    QList<UserSessionSnapshot> snapshots;
    for (UserSession* session : m_server->userSessionPool()->all()) {
        if (qualifiesForSnapshot(session))
            snapshots.append(toUserSessionSnapshot(session));
    }
    m_server->engine()->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(snapshots);
}
