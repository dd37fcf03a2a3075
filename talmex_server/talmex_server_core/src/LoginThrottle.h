#pragma once

#include "PerKeyTable.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

#include <functional>

// The thresholds of LoginThrottle; the defaults are the server's rule.
struct LoginThrottleLimits {
    // Failures for one user name from one address (an IPv6 client: its /64)
    // within the failure window that lock the name out for that address.
    int m_maxFailuresPerUserNameFromAddress = 5;
    // Failures from one address within the failure window that lock it out;
    // higher, as many users may share one address behind a gateway.
    int m_maxFailuresPerPeerAddress = 20;
    qint64 m_failureWindowMillis = 5 * 60 * 1000;
    qint64 m_lockOutMillis = 5 * 60 * 1000;
    // Failures for one user name from all addresses together within the
    // user-name window that lock the name out for everyone: far more than
    // one address may make, so that nobody who knows a name locks its owner
    // out with a handful of guesses, yet few enough to bound the guessing of
    // one password from many addresses.
    int m_maxFailuresPerUserName = 100;
    qint64 m_userNameFailureWindowMillis = 60 * 60 * 1000;
};

// Slows password guessing down on every log-in road: the binary log-in, the
// web log-in and Basic authentication all ask the server's one throttle.
// Failed log-ins (unknown user name or wrong password) are logged with the
// user name and the peer address, never the password, and counted three
// ways (peerAddressKey: an IPv6 client counts by its /64):
// - per user name and address: at its limit within the failure window, the
//   name is refused from that address for the lock-out time;
// - per address, whatever the names: at its limit within the failure window,
//   the address is refused for the lock-out time;
// - per user name, whatever the addresses: at its much higher limit within
//   the user-name window, the name is refused from every address for the
//   lock-out time; its count runs on until its window is over, so that each
//   further failure within the window locks it again.
// A refused attempt is answered as invalid credentials without the password
// being looked at, and is not counted. After the lock-out the next attempt
// is judged normally again. Main thread only.
//
// Use on each road:
//   if (throttle->isLockedOut(userName, peerAddress)) -> refuse as invalid credentials
//   check the credentials, then
//   throttle->recordFailure(userName, peerAddress) or throttle->recordSuccess(userName, peerAddress)
class LoginThrottle {
public:
    using Limits = LoginThrottleLimits;

    // Milliseconds of a monotonic clock; an empty function means the
    // system's steady clock. Tests put their own in.
    using Clock = std::function<qint64()>;

    explicit LoginThrottle(const Limits& limits = Limits(), Clock monotonicMillis = Clock());

    // True while the user name is locked out for the address or for
    // everyone, or the address is locked out. A null address (a road that
    // knows none) counts as one address of its own and is never locked out
    // for all names.
    bool isLockedOut(const QString& userName, const QHostAddress& peerAddress) const;
    // For a road whose outcome comes later (a directory log-in waits on the
    // directory): false when the attempt is refused, as isLockedOut() or
    // because the attempts still waiting would reach a limit if they
    // failed; so attempts sent together cannot all be judged before the
    // first failure is counted. Each begun attempt is ended with
    // endAttempt(), before its outcome is recorded.
    bool beginAttempt(const QString& userName, const QHostAddress& peerAddress);
    void endAttempt(const QString& userName, const QHostAddress& peerAddress);
    // Logs the failure and counts it; logs once more when this failure locks
    // the name (for the address or for everyone) or the address out.
    void recordFailure(const QString& userName, const QHostAddress& peerAddress);
    // Forgets the failures of the user name from the address, as spelt:
    // names are counted together when they fold to one key, but a success
    // is one account's, and "ROOT" (a registered name of its own) must not
    // wipe the guesses at "root". While failures of other spellings of the
    // key remain, they and any lock-out stay. Those of the address stay
    // too (a guesser's own account must not wipe the count of its guesses),
    // and so do those of the name from everywhere (a log-in of the owner
    // must not wipe the count of guesses spread over many addresses).
    void recordSuccess(const QString& userName, const QHostAddress& peerAddress);

private:
    struct Failures {
        qint64 m_windowStartMillis = 0;
        int m_count = 0;
        // While now is before this, attempts are refused.
        qint64 m_lockedOutUntilMillis = 0;
        // Attempts begun and not yet ended.
        int m_pendingCount = 0;
        // Per user name as spelt (cut to the key's length), the failures
        // of the window: per user name and address only.
        QHash<QString, int> m_countByUserName;
    };
    using Table = PerKeyTable<Failures>;

    // One way of counting: its table and limits.
    struct Rule {
        Table m_table;
        int m_maxFailures = 0;
        qint64 m_windowMillis = 0;
        // Whether the count runs on through a lock-out until its window is
        // over, rather than starting afresh.
        bool m_isCountKeptThroughLockOut = false;
    };

    // The keys of one attempt in the three rules; an empty key is not
    // counted.
    struct Keys {
        QString m_userNameFromAddress;
        QString m_peerAddress;
        QString m_userName;
    };
    Keys keysOf(const QString& userName, const QHostAddress& peerAddress) const;
    // The rules with their keys, in the order user name from address,
    // address, user name.
    template <typename Visit>
    void forEachRule(const Keys& keys, Visit&& visit);
    template <typename Visit>
    void forEachRule(const Keys& keys, Visit&& visit) const;

    // Returns true when this failure locks the key out. A user name given
    // is counted as spelt as well.
    bool countFailure(Rule& rule, const QString& key, qint64 now, const QString& userName = QString());
    static bool isLockedOut(const Rule& rule, const QString& key, qint64 now);
    // Whether one more failure of the attempts waiting would lock the key out.
    bool isFullWithPending(const Rule& rule, const QString& key, qint64 now) const;
    static void addPending(Rule& rule, const QString& key, int delta);
    // Drops the entries whose window and lock-out are over, once a table has
    // doubled.
    void forgetStaleEntries(Rule& rule, qint64 now) const;
    qint64 now() const;

    Limits m_limits;
    Clock m_monotonicMillis;
    Rule m_userNamesFromAddresses;
    Rule m_peerAddresses;
    Rule m_userNames;
};
