#include "LoginThrottle.h"

#include "PeerAddressKey.h"

#include <QDebug>

#include <chrono>

namespace {

// Longer user names are cut in the log, and counted under their first
// characters: no user name is that long.
constexpr qsizetype kLoggedUserNameLength = 64;
constexpr qsizetype kUserNameKeyLength = 256;

// A directory matches names ignoring case, Unicode compatibility forms
// (fullwidth letters, ligatures) and leading, trailing and repeated spaces:
// every such variant of a name counts as the name. Case folding can leave a
// combining mark beside the letter (a dotted capital I folds to i and a dot);
// the marks are dropped, so that the key folds at least as far as the
// directory does.
QString userNameKey(const QString& userName)
{
    QString key = userName.left(kUserNameKeyLength)
                      .normalized(QString::NormalizationForm_KC)
                      .toLower()
                      .toCaseFolded()
                      .normalized(QString::NormalizationForm_KD);
    key.removeIf([](QChar c) { return c.category() == QChar::Mark_NonSpacing; });
    return key.simplified();
}

// The user name as the log shows it: quoted by the stream, cut with its length.
QString loggedUserName(const QString& userName)
{
    if (userName.size() <= kLoggedUserNameLength)
        return userName;
    return userName.left(kLoggedUserNameLength) + QStringLiteral("... (%1 characters)").arg(userName.size());
}

QString loggedPeerAddress(const QHostAddress& peerAddress)
{
    return peerAddress.isNull() ? QStringLiteral("an unknown address") : peerAddressKey(peerAddress);
}

} // namespace

LoginThrottle::LoginThrottle(const Limits& limits, Clock monotonicMillis)
    : m_limits(limits), m_monotonicMillis(std::move(monotonicMillis))
{
}

bool LoginThrottle::isLockedOut(const QString& userName, const QHostAddress& peerAddress) const
{
    const qint64 nowMillis = now();
    return isLockedOut(m_userNames, userNameKey(userName), nowMillis)
        || (!peerAddress.isNull() && isLockedOut(m_peerAddresses, peerAddressKey(peerAddress), nowMillis));
}

bool LoginThrottle::beginAttempt(const QString& userName, const QHostAddress& peerAddress)
{
    const qint64 nowMillis = now();
    if (isLockedOut(userName, peerAddress)
        || isFullWithPending(m_userNames, userNameKey(userName), m_limits.m_maxFailuresPerUserName, nowMillis)
        || (!peerAddress.isNull()
            && isFullWithPending(m_peerAddresses, peerAddressKey(peerAddress), m_limits.m_maxFailuresPerPeerAddress,
                                 nowMillis))) {
        return false;
    }
    addPending(m_userNames, userNameKey(userName), 1);
    if (!peerAddress.isNull())
        addPending(m_peerAddresses, peerAddressKey(peerAddress), 1);
    return true;
}

void LoginThrottle::endAttempt(const QString& userName, const QHostAddress& peerAddress)
{
    addPending(m_userNames, userNameKey(userName), -1);
    if (!peerAddress.isNull())
        addPending(m_peerAddresses, peerAddressKey(peerAddress), -1);
}

bool LoginThrottle::isFullWithPending(const Table& table, const QString& key, int maxFailures, qint64 nowMillis) const
{
    const auto it = table.entries().constFind(key);
    if (it == table.entries().cend() || it->m_pendingCount == 0)
        return false;
    const bool isWindowOpen = it->m_count > 0 && nowMillis - it->m_windowStartMillis < m_limits.m_failureWindowMillis;
    return (isWindowOpen ? it->m_count : 0) + it->m_pendingCount >= maxFailures;
}

void LoginThrottle::addPending(Table& table, const QString& key, int delta)
{
    if (delta < 0 && !table.entries().contains(key))
        return;
    Failures& failures = table.entries()[key];
    failures.m_pendingCount = qMax(0, failures.m_pendingCount + delta);
}

void LoginThrottle::recordFailure(const QString& userName, const QHostAddress& peerAddress)
{
    const qint64 nowMillis = now();
    const QString address = loggedPeerAddress(peerAddress);
    qWarning() << "Log-in failed for user name" << loggedUserName(userName) << "from" << qUtf8Printable(address);
    const qint64 lockOutSeconds = m_limits.m_lockOutMillis / 1000;
    if (countFailure(m_userNames, userNameKey(userName), m_limits.m_maxFailuresPerUserName, nowMillis)) {
        qWarning() << "Too many failed log-ins for user name" << loggedUserName(userName)
                   << "- its log-ins are refused for" << lockOutSeconds << "s";
    }
    if (!peerAddress.isNull()
        && countFailure(m_peerAddresses, peerAddressKey(peerAddress), m_limits.m_maxFailuresPerPeerAddress, nowMillis)) {
        qWarning() << "Too many failed log-ins from" << qUtf8Printable(address) << "- its log-ins are refused for"
                   << lockOutSeconds << "s";
    }
}

void LoginThrottle::recordSuccess(const QString& userName)
{
    m_userNames.entries().remove(userNameKey(userName));
}

bool LoginThrottle::countFailure(Table& table, const QString& key, int maxFailures, qint64 nowMillis)
{
    forgetStaleEntries(table, nowMillis);
    Failures& failures = table.entries()[key];
    if (failures.m_count == 0 || nowMillis - failures.m_windowStartMillis >= m_limits.m_failureWindowMillis) {
        failures.m_windowStartMillis = nowMillis;
        failures.m_count = 0;
    }
    if (++failures.m_count < maxFailures)
        return false;
    // Locked out; the failures after the lock-out are counted afresh.
    failures.m_lockedOutUntilMillis = nowMillis + m_limits.m_lockOutMillis;
    failures.m_count = 0;
    return true;
}

bool LoginThrottle::isLockedOut(const Table& table, const QString& key, qint64 nowMillis)
{
    const auto it = table.entries().constFind(key);
    return it != table.entries().cend() && nowMillis < it->m_lockedOutUntilMillis;
}

void LoginThrottle::forgetStaleEntries(Table& table, qint64 nowMillis) const
{
    table.dropStaleWhenGrown([&](const Failures& failures) {
        return failures.m_pendingCount == 0 && nowMillis >= failures.m_lockedOutUntilMillis
            && (failures.m_count == 0 || nowMillis - failures.m_windowStartMillis >= m_limits.m_failureWindowMillis);
    });
}

qint64 LoginThrottle::now() const
{
    if (m_monotonicMillis)
        return m_monotonicMillis();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
