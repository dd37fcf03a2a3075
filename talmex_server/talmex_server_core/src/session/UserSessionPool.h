#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QObject>
#include <QSet>

#include <map>
#include <utility>

class ClientType;
class TalmexServer;
class TalmexServerConfig;
class TcpConnection;
class UserSession;
class UserSessionInfo;

// Owns every live UserSession and finds them by id, by id hash and by user.
// It relays the signals of the single sessions as pool-wide signals, so the
// managers connect once here, and it tells a session when its last TCP
// connection is about to go. A session is in all three indexes from its
// creation until userSessionIsAboutToBeDestroyed has been relayed. Every
// connection is direct; main thread only.
class UserSessionPool : public QObject {
    Q_OBJECT
public:
    // Bytes of a session id (generateUserSessionId).
    static constexpr int kUserSessionIdLength = 32;
    // Live web sessions of one user at most: one more ends the oldest.
    static constexpr int kMaxWebSessionsPerUser = 1000;

    // The server is the parent; its connection pool must exist already.
    explicit UserSessionPool(TalmexServer* server);

    // Constructs, indexes and connects a session and emits userSessionCreated;
    // a web session beyond the user's kMaxWebSessionsPerUser ends the user's
    // oldest web session (it goes on the event loop's next pass, as with a
    // log-out). The id is not checked for uniqueness: callers pass a fresh
    // generateUserSessionId or the id of a stored snapshot.
    UserSession* createUserSession(qint64 userId, const QByteArray& userSessionId, const ClientType& clientType,
                                   const QString& clientDeviceToken, const QString& voIpDeviceToken,
                                   const QByteArray& pushNotificationEncryptionKey,
                                   bool isClientSignedByProductionCertificate);

    // Null when there is none (an empty id included).
    UserSession* findByUserSessionId(const QByteArray& userSessionId) const;
    UserSession* findByUserSessionIdHash(const QByteArray& userSessionIdHash) const;
    // In no particular order; empty when the user has no session.
    QList<UserSession*> allByUserId(qint64 userId) const;
    // The sessions of each user in list order (a user listed twice gives its
    // sessions twice).
    QList<UserSession*> allByUserIds(const QList<qint64>& userIds) const;
    // The distinct sessions of all members of the rooms, in the order first met.
    QList<UserSession*> allByRoomIds(const QList<qint64>& roomIds) const;
    QList<UserSession*> all() const;
    // Calls visit(UserSession*) for each session of the user, without
    // building a list: the fan-out of events walks users this way.
    template<typename Visit>
    void forEachByUserId(qint64 userId, Visit&& visit) const
    {
        const auto end = m_userSessionsByUserId.cend();
        for (auto it = m_userSessionsByUserId.constFind(userId); it != end && it.key() == userId; ++it)
            visit(it.value());
    }
    qsizetype count() const { return m_userSessionsByUserSessionId.size(); }

Q_SIGNALS:
    void userSessionCreated(UserSession* userSession);
    // The session is still indexed while this runs.
    void userSessionIsAboutToBeDestroyed(UserSession* userSession);
    void userSessionIdleStateChanged(UserSession* userSession);
    void userSessionUserIntercomSummaryChanged(UserSession* userSession);
    void userSessionClientSettingsChanged(UserSession* userSession);
    void userSessionUdpCryptKeyChanged(UserSession* userSession);
    void userSessionClientDeviceTokenChanged(UserSession* userSession);
    void userSessionVoIpDeviceTokenChanged(UserSession* userSession);
    void userSessionPushNotificationEncryptionKeyChanged(UserSession* userSession);
    void userSessionOpenedWithStoredHashMarked(UserSession* userSession);
    // Right before the session's own last-connection rule runs.
    void lastConnectionForUserSessionIsAboutToBeDestroyed(UserSession* userSession);

private Q_SLOTS:
    void onUserSessionIsAboutToBeDestroyed(UserSession* userSession);
    void onUserSessionIdleStateChanged();
    void onUserSessionUserIntercomSummaryChanged();
    void onConnectionIsAboutToBeDestroyed(TcpConnection* connection);

private:
    // Creation time, then creation order among sessions of one millisecond.
    using WebSessionAge = std::pair<qint64, quint64>;
    // The web sessions of one user not ended here, oldest first.
    using WebSessionsByAge = std::map<WebSessionAge, UserSession*>;

    void addWebSession(UserSession* session);
    void removeWebSession(UserSession* session);
    void endSurplusWebSessions(qint64 userId);

    TalmexServer* m_server;
    // Sessions ended here that have not gone yet.
    QSet<UserSession*> m_endingUserSessions;
    QHash<QByteArray, UserSession*> m_userSessionsByUserSessionId;
    QHash<QByteArray, UserSession*> m_userSessionsByUserSessionIdHash;
    QMultiHash<qint64, UserSession*> m_userSessionsByUserId;
    // Kept with every creation and end, so the cap on a user's web sessions
    // costs a look-up, not a walk over the user's sessions.
    QHash<qint64, WebSessionsByAge> m_webSessionsByUserId;
    QHash<UserSession*, WebSessionAge> m_webSessionAges;
    quint64 m_nextWebSessionOrdinal = 0;
};

// 32 bytes from the cryptographic random generator.
QByteArray generateUserSessionId();

// The session as its user's clients see it: id hash, creation time, the IPv4
// address of its most recently bound connection (0 without one, or when that
// address is not IPv4) and client type.
UserSessionInfo toUserSessionInfo(UserSession* userSession);

// How long a session of that client type lives without requests: the web or
// the mobile time-out of the configuration in milliseconds, -1 (never) for
// every other type.
qint64 userSessionTimeoutMillis(const ClientType& clientType, const TalmexServerConfig& config);
