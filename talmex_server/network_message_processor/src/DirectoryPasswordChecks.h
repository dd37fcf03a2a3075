#pragma once

#include "messages/LoginResponseStatus.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class EngineEvent;
class TalmexServer;
class User;

namespace network_message_processor_impl {
class LoginViaDirectoryServerRoutine;
}

// Checks the password of a directory user with the directory server for the
// road that brings credentials with every call (the web API's Basic
// credentials), as the log-in does: the directory binds as the user's entry,
// and the user is written into the local table.
//
// - One check runs at a time for one user name and password; every call
//   with the same credentials that comes meanwhile waits on it, so a flood
//   of calls asks the directory once.
// - A success is remembered for memoryMillis() (kMemoryMillis by default),
//   for that name and password only, and only while the local user still
//   comes from the directory, has its name and holds that password's hash:
//   every check and log-in stores the password the directory took last, so
//   once the directory has taken a new password, the old one opens nothing
//   from the memory.
// - The server's log-in throttle counts each check as one attempt, begun
//   for its first caller's address; its outcome is recorded once for each
//   address that waited on it.
// - A change of the directory options forgets every success.
//
// Main thread only; one per server (instance()).
class DirectoryPasswordChecks : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMemoryMillis = 60 * 1000;
    // A check still running this long after it began ends as
    // DirectoryServerUnavailableError (the directory client bounds each of
    // its steps; this bounds a check stopped by anything else).
    static constexpr int kCheckDeadlineMillis = 2 * 60 * 1000;
    // Successes remembered at most: one more forgets the expired ones, and
    // all of them when none has expired.
    static constexpr qsizetype kMaxRemembered = 4096;

    struct Outcome {
        // Success, a directory status, or InvalidPasswordError when the
        // throttle refused to begin the check.
        LoginResponseStatus m_status;
        // The local user of the directory entry on success; else -1.
        qint64 m_userId = -1;
    };
    using Done = std::function<void(const Outcome&)>;
    // Milliseconds of a monotonic clock; tests put their own in.
    using Clock = std::function<qint64()>;

    static DirectoryPasswordChecks* instance(TalmexServer* server);

    DirectoryPasswordChecks(TalmexServer* server, Clock monotonicMillis);

    qint64 memoryMillis() const { return m_memoryMillis; }
    void setMemoryMillis(qint64 millis) { m_memoryMillis = millis; }

    // The local user id of a remembered success with these credentials;
    // -1 when there is none (or no more).
    qint64 rememberedUserId(const QString& userName, const QString& password);
    // Begins the check of the credentials, or waits on the one running.
    // done gets the outcome, at once when it is known at once (the throttle
    // refuses to begin the check, an empty password), else on a later pass
    // of the event loop; never once context is gone.
    void check(const QString& userName, const QString& password, const QHostAddress& peerAddress, QObject* context,
               const Done& done);

    // Checks running now.
    qsizetype runningCount() const { return m_running.size(); }

private:
    struct Waiter {
        QPointer<QObject> m_context;
        Done m_done;
        QHostAddress m_peerAddress;
    };
    struct Running {
        QString m_userName;
        QHostAddress m_firstPeerAddress;
        QList<Waiter> m_waiters;
        QPointer<network_message_processor_impl::LoginViaDirectoryServerRoutine> m_routine;
        // Tells this check from a later one of the same credentials.
        quint64 m_serial = 0;
    };
    struct Remembered {
        qint64 m_userId = -1;
        // The user's name then: a renamed user is not the entry's any more.
        QString m_userName;
        qint64 m_untilMillis = 0;
    };

    QByteArray keyOf(const QString& userName, const QString& password) const;
    void onCheckDone(const QByteArray& key, LoginResponseStatus status, qint64 userId);
    void onCheckDeadline(const QByteArray& key, quint64 serial);
    void remember(const QByteArray& key, const User& user);
    void onEngineEvent(const EngineEvent& event);
    qint64 now() const;

    TalmexServer* m_server;
    Clock m_monotonicMillis;
    qint64 m_memoryMillis = kMemoryMillis;
    // Keys are digests of the credentials under a salt of this process, so
    // that no password is kept as it was typed.
    QByteArray m_salt;
    QHash<QByteArray, Running> m_running;
    quint64 m_lastSerial = 0;
    QHash<QByteArray, Remembered> m_remembered;
};
