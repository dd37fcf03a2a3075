#pragma once

#include "intercom/UserIntercomSummary.h"
#include "session/ClientType.h"
#include "session/PingTimeSamples.h"
#include "session/UserSessionSettings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class GreenTimer;
class RemoteControlAccessKeeper;
class SvcVideoQualityManager;
class TalmexServer;
class UserSessionExpirer;

// One logged-in client: its user, the kind of client, how its device is
// reached by pushes, and the per-client state other parts of the server hang
// on it. A session outlives its TCP connections (it may have several or none)
// and ends by deleteLater: at time-out (its expirer), with its last
// connection (desktop clients, mobile clients without a device token), on
// request, or when its user's credentials or status change. Created only by
// UserSessionPool, which is its parent. Main thread only.
class UserSession : public QObject {
    Q_OBJECT
public:
    UserSession(qint64 userId, const QByteArray& userSessionId, const ClientType& clientType,
                const QString& clientDeviceToken, const QString& voIpDeviceToken,
                const QByteArray& pushNotificationEncryptionKey, bool isClientSignedByProductionCertificate,
                TalmexServer* server, QObject* parent);
    // Announces the end (isAboutToBeDestroyed), then closes every connection
    // still bound to the session, at once.
    ~UserSession() override;

    qint64 userId() const { return m_userId; }
    // 32 random bytes; the client's credential for the session.
    const QByteArray& userSessionId() const { return m_userSessionId; }
    // The first 16 bytes of the id's SHA-1: the session's public name.
    const QByteArray& userSessionIdHash() const { return m_userSessionIdHash; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    ClientType clientType() const { return m_clientType; }
    bool isClientSignedByProductionCertificate() const { return m_isClientSignedByProductionCertificate; }
    TalmexServer* server() const { return m_server; }
    UserSessionExpirer* userSessionExpirer() const { return m_userSessionExpirer; }
    SvcVideoQualityManager* svcVideoQualityManager() const { return m_svcVideoQualityManager; }
    RemoteControlAccessKeeper* remoteControlAccessKeeper() const { return m_remoteControlAccessKeeper; }
    const UserSessionSettings& userSessionSettings() const { return m_userSessionSettings; }
    bool idleState() const { return m_idleState; }
    const UserIntercomSummary& userIntercomSummary() const { return m_userIntercomSummary; }
    // The ping handlers append and read the samples in place.
    PingTimeSamples& pingTimes() { return m_pingTimes; }
    const PingTimeSamples& pingTimes() const { return m_pingTimes; }
    const QString& clientDeviceToken() const { return m_clientDeviceToken; }
    const QString& voIpDeviceToken() const { return m_voIpDeviceToken; }
    // Empty: push payloads for this session go out in plain form.
    const QByteArray& pushNotificationEncryptionKey() const { return m_pushNotificationEncryptionKey; }
    // 32 bytes, renewed every hour; empty until the first renewal, on the
    // event-loop pass after construction.
    const QByteArray& udpCryptKey() const { return m_udpCryptKey; }

    // Each setter stores and signals only a value that differs from the
    // stored one.
    void setIdleState(bool idleState);
    void setUserSessionSettings(const UserSessionSettings& userSessionSettings);
    void setUserIntercomSummary(const UserIntercomSummary& userIntercomSummary);
    void setVoIpDeviceToken(const QString& voIpDeviceToken);
    void setPushNotificationEncryptionKey(const QByteArray& pushNotificationEncryptionKey);

    // Where incoming-call pushes go: the client device token of an Android
    // client, the VoIP token of any other.
    QString incomingCallPushToken() const;

    // Ends the session after the delay (at the next pass for 0). From this
    // call on the session is ending: it serves no further request of its
    // client and is kept in no snapshot, though its connections stay open
    // for the delay so that the answer already on its way gets through.
    void endAfter(qint64 delayMillis);
    // Ends the session with the writes of this pass, which remove its
    // snapshot (a log-out's own deletion, or a change of its user that takes
    // the user's snapshots along): from this call on it is ending as above;
    // once they are committed it goes after the delay, with nothing left to
    // delete, and when their commit fails it is as it was before the call
    // (the change that ended it did not happen).
    void endOnceCommitted(qint64 delayMillis);
    // Ends the session at the request of its client (or of one allowed to
    // end it): its snapshot is deleted in this pass, so that no restart
    // after the answer brings it back, and it ends once that is committed. A
    // deletion that fails throws and leaves the session as it was.
    void endWithItsSnapshot();
    bool isEnding() const { return m_isEnding || m_isEndAwaitingCommit; }
    // Whether the removal of the session's snapshot was committed with its
    // end (endOnceCommitted); otherwise it is deleted when the session goes.
    bool isSnapshotRemovalStored() const { return m_isSnapshotRemovalStored; }
    // Whether the user must change its password before anything else: the
    // session then gets no events and no pushes. Read from the user at
    // construction; the server keeps it in step with the user's changes.
    bool isPasswordChangeRequired() const { return m_isPasswordChangeRequired; }
    void setPasswordChangeRequired(bool isRequired) { m_isPasswordChangeRequired = isRequired; }
    // Whether a log-in of the session took the stored hash in place of the
    // password: binary clients may keep the hash, the web road takes the
    // password only, so such a session serves no web call. Once marked, it
    // stays so.
    bool isOpenedWithStoredHash() const { return m_isOpenedWithStoredHash; }
    void markOpenedWithStoredHash();

    // Called by the pool when the only connection still bound to the session
    // is about to go: the intercom summary and echo settings are cleared; a
    // mobile session with a device token stays (its pushes still reach the
    // device, and the client may take it up again), any other ends.
    void onLastTcpConnectionForThisSessionIsAboutToBeDestroyed();

Q_SIGNALS:
    void isAboutToBeDestroyed(UserSession* userSession);
    void idleStateChanged();
    void userIntercomSummaryChanged();
    void userSessionSettingsChanged(UserSession* userSession);
    void udpCryptKeyChanged(UserSession* userSession);
    // Never emitted by the session itself: the device token is fixed at
    // construction.
    void clientDeviceTokenChanged(UserSession* userSession);
    void voIpDeviceTokenChanged(UserSession* userSession);
    void pushNotificationEncryptionKeyChanged(UserSession* userSession);
    void openedWithStoredHashMarked(UserSession* userSession);

private:
    void renewUdpCryptKey();

    qint64 m_userId;
    QByteArray m_userSessionId;
    QByteArray m_userSessionIdHash;
    qint64 m_createdUtcMillis;
    ClientType m_clientType;
    bool m_isClientSignedByProductionCertificate;
    TalmexServer* m_server;
    UserSessionExpirer* m_userSessionExpirer = nullptr;
    SvcVideoQualityManager* m_svcVideoQualityManager = nullptr;
    RemoteControlAccessKeeper* m_remoteControlAccessKeeper = nullptr;
    UserSessionSettings m_userSessionSettings;
    bool m_idleState = false;
    UserIntercomSummary m_userIntercomSummary;
    PingTimeSamples m_pingTimes;
    QString m_clientDeviceToken;
    QString m_voIpDeviceToken;
    QByteArray m_pushNotificationEncryptionKey;
    QByteArray m_udpCryptKey;
    GreenTimer* m_udpCryptKeyRenewalTimer = nullptr;
    bool m_isEnding = false;
    bool m_isEndAwaitingCommit = false;
    bool m_isSnapshotRemovalStored = false;
    bool m_isPasswordChangeRequired = false;
    bool m_isOpenedWithStoredHash = false;
};
