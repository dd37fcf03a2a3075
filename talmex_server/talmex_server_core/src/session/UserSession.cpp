/*
 * Implements a client session's life. Construction reads the user's password-change flag, creates
 * the expirer, the video-quality manager, the remote-control keeper and the UDP key timer, and
 * schedules the first key. Ending goes through endAfter, endOnceCommitted or endWithItsSnapshot;
 * each sets an ending flag before anything is deleted. The destructor announces the end, then
 * deletes the keeper and every TCP connection bound to the session. All setters share
 * assignIfChanged, so a signal fires only on a real change.
 */
#include "session/UserSession.h"

#include "misc/DataLayerException.h"

#include "NetworkMessage.h"
#include "RemoteControlAccessKeeper.h"
#include "SvcVideoQualityManager.h"
#include "TalmexServer.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "aes_crypt/AesCrypt.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine/UserSessionSnapshotEngine.h"
#include "prime/GreenTimer.h"
#include "session/UserSessionExpirer.h"
#include "user/User.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

namespace {

// 3,600,000 ms = 60 × 60 × 1000, one hour between renewals of the UDP key.
constexpr qint64 kUdpCryptKeyRenewalIntervalMillis = 3600000;

// The user's id with four empty peer sets; used at construction and again when the last connection
// goes.
UserIntercomSummary emptyIntercomSummaryOf(qint64 userId)
{
    return UserIntercomSummary(userId, IntercomPeers(), IntercomPeers(), IntercomPeers(), IntercomPeers());
}

// Stores a value that differs from the stored one; false when it is the same.
template<typename T>
bool assignIfChanged(T& stored, const T& value)
{
    // Uses T's operator==. When the values are equal nothing is stored and the caller emits
    // nothing, so repeating a set with the same value is silent.
    if (stored == value)
        return false;
    stored = value;
    return true;
}

} // namespace

UserSession::UserSession(qint64 userId, const QByteArray& userSessionId, const ClientType& clientType,
                         const QString& clientDeviceToken, const QString& voIpDeviceToken,
                         const QByteArray& pushNotificationEncryptionKey, bool isClientSignedByProductionCertificate,
                         TalmexServer* server, QObject* parent)
    : QObject(parent)
    , m_userId(userId)
    , m_userSessionId(userSessionId)
    , m_userSessionIdHash(client_server_protocol::userSessionIdHash(userSessionId))
    , m_createdUtcMillis(QDateTime::currentMSecsSinceEpoch())
    , m_clientType(clientType)
    , m_isClientSignedByProductionCertificate(isClientSignedByProductionCertificate)
    , m_server(server)
    , m_userIntercomSummary(emptyIntercomSummaryOf(userId))
    , m_clientDeviceToken(clientDeviceToken)
    , m_voIpDeviceToken(voIpDeviceToken)
    , m_pushNotificationEncryptionKey(pushNotificationEncryptionKey)
{
    // Read only once, here; any later change comes in through setPasswordChangeRequired.
    m_isPasswordChangeRequired = m_server->engine()
                                     ->userEngine()
                                     ->getUserByUserId(m_userId)
                                     .properties()
                                     .m_isUserForcedToChangeItsPassword;
    // The expirer and the video-quality manager take the session as their parent. The keeper is
    // deleted explicitly in the destructor.
    m_userSessionExpirer = new UserSessionExpirer(this);
    m_svcVideoQualityManager = new SvcVideoQualityManager(this);
    // The keeper gets a pointer to m_userSessionId, so it must not outlive the session's own
    // fields.
    m_remoteControlAccessKeeper = new RemoteControlAccessKeeper(m_server, &m_userSessionId);

    m_udpCryptKeyRenewalTimer = new GreenTimer(this);
    // Single-shot: renewUdpCryptKey restarts it each time, so every renewal schedules exactly one
    // more.
    m_udpCryptKeyRenewalTimer->setSingleShot(true);
    QObject::connect(m_udpCryptKeyRenewalTimer, &GreenTimer::timeout, this, &UserSession::renewUdpCryptKey);
    // The first key comes on the next pass of the event loop, after whoever
    // created the session has bound its connection.
    QTimer::singleShot(0, this, &UserSession::renewUdpCryptKey);

    qDebug().noquote() << "UserSession created (userId: " + QString::number(m_userId) + ")";
}

void UserSession::endAfter(qint64 delayMillis)
{
    // Set before any waiting, so isEnding is true at once, even while deletion waits for the
    // timer.
    m_isEnding = true;
    if (delayMillis <= 0) {
        // A delay of 0 or less skips the timer; deletion comes on the next event-loop pass.
        deleteLater();
        return;
    }
    // The timer belongs to the session: a session that ends sooner takes it
    // along.
    auto* timer = new GreenTimer(this);
    timer->setSingleShot(true);
    QObject::connect(timer, &GreenTimer::timeout, this, &QObject::deleteLater);
    timer->start(delayMillis);
}

void UserSession::endOnceCommitted(qint64 delayMillis)
{
    // A session that is already ending, or already waiting for a commit, is left alone, so a
    // second call registers no second callback.
    if (isEnding())
        return;
    // This makes isEnding true while the outcome is pending, so the session stops serving requests
    // before the commit is known.
    m_isEndAwaitingCommit = true;
    // On commit, the snapshot removal is recorded and the ordinary end follows. On failure the
    // flag is cleared, isEnding turns false again and the session goes on.
    m_server->engine()->runAfterCommitOutcome(this, [this, delayMillis](bool isCommitted) {
        m_isEndAwaitingCommit = false;
        if (isCommitted) {
            m_isSnapshotRemovalStored = true;
            endAfter(delayMillis);
            return;
        }
        qWarning().noquote() << "The end of a user session was not stored: the session goes on (userId: "
                + QString::number(m_userId) + ")";
    });
}

void UserSession::endWithItsSnapshot()
{
    // The deletion is issued first. If it throws, endOnceCommitted never runs and no ending flag
    // is set.
    m_server->engine()->userSessionSnapshotEngine()->deleteUserSessionSnapshot(m_userSessionId);
    endOnceCommitted(0);
}

UserSession::~UserSession()
{
    // Those who follow the session's end, and the ends of its connections,
    // may touch the storage, which can fail: a destructor must not throw.
    runLoggingDataLayerFailure("The end of a user session met a storage failure:",
                               [this] { Q_EMIT isAboutToBeDestroyed(this); });
    // The keeper holds a pointer to m_userSessionId, so it is deleted while that field still
    // exists. It is then nulled, so later steps of destruction read null rather than a freed
    // object.
    delete m_remoteControlAccessKeeper;
    m_remoteControlAccessKeeper = nullptr;

    // The connections go at once: their clients must not keep a socket on a
    // session that no longer exists. Messages already queued to them are
    // still written.
    const TcpConnectionList connections = m_server->tcpConnectionPool()->allByUserSessionId(m_userSessionId);
    for (TcpConnection* connection : connections)
        delete connection;

    // Stays empty when the read fails; the log line below is still written.
    QString userName;
    runLoggingDataLayerFailure("The user of an ending session could not be read:",
                               [&] { userName = m_server->engine()->userEngine()->getUserByUserId(m_userId).userName(); });
    qDebug().noquote() << "UserSession destroyed for user \"" + userName + "\" (" + m_clientType.name() + ")";
}

void UserSession::setIdleState(bool idleState)
{
    if (assignIfChanged(m_idleState, idleState))
        Q_EMIT idleStateChanged();
}

void UserSession::setUserSessionSettings(const UserSessionSettings& userSessionSettings)
{
    if (assignIfChanged(m_userSessionSettings, userSessionSettings))
        Q_EMIT userSessionSettingsChanged(this);
}

void UserSession::setUserIntercomSummary(const UserIntercomSummary& userIntercomSummary)
{
    if (assignIfChanged(m_userIntercomSummary, userIntercomSummary))
        Q_EMIT userIntercomSummaryChanged();
}

void UserSession::setVoIpDeviceToken(const QString& voIpDeviceToken)
{
    if (assignIfChanged(m_voIpDeviceToken, voIpDeviceToken))
        Q_EMIT voIpDeviceTokenChanged(this);
}

void UserSession::setPushNotificationEncryptionKey(const QByteArray& pushNotificationEncryptionKey)
{
    if (assignIfChanged(m_pushNotificationEncryptionKey, pushNotificationEncryptionKey))
        Q_EMIT pushNotificationEncryptionKeyChanged(this);
}

void UserSession::markOpenedWithStoredHash()
{
    // Nothing ever sets the flag back to false, so the signal fires only on the first mark.
    if (assignIfChanged(m_isOpenedWithStoredHash, true))
        Q_EMIT openedWithStoredHashMarked(this);
}

QString UserSession::incomingCallPushToken() const
{
    // Any type other than Android, desktop clients included, gets the VoIP token, which may be
    // empty.
    return m_clientType == ClientType::Android ? m_clientDeviceToken : m_voIpDeviceToken;
}

void UserSession::onLastTcpConnectionForThisSessionIsAboutToBeDestroyed()
{
    // Reset through the setters, so listeners hear a change only if the summary or the settings
    // were not already empty.
    setUserIntercomSummary(emptyIntercomSummaryOf(m_userId));
    setUserSessionSettings(UserSessionSettings());
    // A mobile session with a device token survives; only its ping samples are dropped.
    if (m_clientType.isMobile() && !m_clientDeviceToken.isEmpty()) {
        m_pingTimes.clear();
        return;
    }
    qDebug().noquote() << "The \"" + m_clientType.name()
            + "\" client UserSession will be deleted because the last TcpConnection with the client was destroyed.";
    // Deletion is deferred to a later event-loop pass, so the caller can finish the current call
    // with the session still alive.
    deleteLater();
}

void UserSession::renewUdpCryptKey()
{
    // A fresh key on every run. The timer is restarted before the signal, and listeners read the
    // new key through udpCryptKey().
    m_udpCryptKey = AesCrypt::generateKey();
    m_udpCryptKeyRenewalTimer->start(kUdpCryptKeyRenewalIntervalMillis);
    Q_EMIT udpCryptKeyChanged(this);
}
