#pragma once

#include "PerKeyTable.h"

#include <QHostAddress>
#include <QString>

#include <functional>

// The thresholds of LoginThrottle; the defaults are the server's rule.
struct LoginThrottleLimits {
    // Failures of one user name within the window that lock it out.
    int m_maxFailuresPerUserName = 5;
    // Failures from one address within the window that lock it out; higher,
    // as many users may share one address behind a gateway.
    int m_maxFailuresPerPeerAddress = 20;
    qint64 m_failureWindowMillis = 5 * 60 * 1000;
    qint64 m_lockOutMillis = 5 * 60 * 1000;
};

// Slows password guessing down on every log-in road: the binary log-in, the
// web log-in and Basic authentication all ask the server's one throttle.
// Failed log-ins (unknown user name or wrong password) are logged with the
// user name and the peer address, never the password, and counted per user
// name and per peer address (peerAddressKey: an IPv6 client counts by its
// /64). When one user name, or one address, reaches its
// failure limit within the failure window, every further attempt for that
// name or from that address is refused for the lock-out time, without the
// password being looked at; the caller answers it as invalid credentials.
// After the lock-out the next attempt is judged normally again, and its
// failures are counted afresh. Main thread only.
//
// Use on each road:
//   if (throttle->isLockedOut(userName, peerAddress)) -> refuse as invalid credentials
//   check the credentials, then
//   throttle->recordFailure(userName, peerAddress) or throttle->recordSuccess(userName)
class LoginThrottle {
public:
    using Limits = LoginThrottleLimits;

    // Milliseconds of a monotonic clock; an empty function means the
    // system's steady clock. Tests put their own in.
    using Clock = std::function<qint64()>;

    explicit LoginThrottle(const Limits& limits = Limits(), Clock monotonicMillis = Clock());

    // True while the user name or the address is locked out. A null address
    // (a road that knows none) is judged by the user name alone.
    bool isLockedOut(const QString& userName, const QHostAddress& peerAddress) const;
    // For a road whose outcome comes later (a directory log-in waits on the
    // directory): false when the attempt is refused, as isLockedOut() or
    // because the attempts still waiting would reach the limit if they
    // failed; so attempts sent together cannot all be judged before the
    // first failure is counted. Each begun attempt is ended with
    // endAttempt(), before its outcome is recorded.
    bool beginAttempt(const QString& userName, const QHostAddress& peerAddress);
    void endAttempt(const QString& userName, const QHostAddress& peerAddress);
    // Logs the failure and counts it for the name and the address; logs
    // once more when this failure locks either of them out.
    void recordFailure(const QString& userName, const QHostAddress& peerAddress);
    // Forgets the failures of the user name. Those of the address stay: a
    // guesser's own account must not wipe the count of its guesses.
    void recordSuccess(const QString& userName);

private:
    struct Failures {
        qint64 m_windowStartMillis = 0;
        int m_count = 0;
        // While now is before this, attempts are refused.
        qint64 m_lockedOutUntilMillis = 0;
        // Attempts begun and not yet ended.
        int m_pendingCount = 0;
    };
    using Table = PerKeyTable<Failures>;

    // Returns true when this failure locks the key out.
    bool countFailure(Table& table, const QString& key, int maxFailures, qint64 now);
    static bool isLockedOut(const Table& table, const QString& key, qint64 now);
    // Whether one more failure of the attempts waiting would lock the key out.
    bool isFullWithPending(const Table& table, const QString& key, int maxFailures, qint64 now) const;
    static void addPending(Table& table, const QString& key, int delta);
    // Drops the entries whose window and lock-out are over, once a table has
    // doubled.
    void forgetStaleEntries(Table& table, qint64 now) const;
    qint64 now() const;

    Limits m_limits;
    Clock m_monotonicMillis;
    Table m_userNames;
    Table m_peerAddresses;
};
