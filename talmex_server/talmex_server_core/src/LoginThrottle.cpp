#include "LoginThrottle.h"

#include "PeerAddressKey.h"

#include <QCryptographicHash>
#include <QDebug>

#include <chrono>

namespace {

// Longer user names are cut in the log, and counted under their first
// characters: no user name is that long. A name is cut before it is
// normalised (whose cost grows faster than the text); a key that grows past
// the bound as it is normalised (compatibility forms grow up to 18-fold:
// U+FDFA) keeps its first characters and a digest of the rest.
constexpr qsizetype kLoggedUserNameLength = 64;
constexpr qsizetype kUserNameKeyLength = 256;
constexpr qsizetype kKeyDigestLength = 64; // SHA-256 in hex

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
    // Copies of their own, so that a key holds no more than it shows.
    const QString simplified = key.simplified();
    if (simplified.size() <= kUserNameKeyLength)
        return QStringView(simplified).toString();
    return QStringView(simplified).left(kUserNameKeyLength - kKeyDigestLength).toString()
        + QString::fromLatin1(QCryptographicHash::hash(simplified.toUtf8(), QCryptographicHash::Sha256).toHex());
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
    m_userNamesFromAddresses.m_maxFailures = limits.m_maxFailuresPerUserNameFromAddress;
    m_userNamesFromAddresses.m_windowMillis = limits.m_failureWindowMillis;
    m_peerAddresses.m_maxFailures = limits.m_maxFailuresPerPeerAddress;
    m_peerAddresses.m_windowMillis = limits.m_failureWindowMillis;
    m_userNames.m_maxFailures = limits.m_maxFailuresPerUserName;
    m_userNames.m_windowMillis = limits.m_userNameFailureWindowMillis;
    m_userNames.m_isCountKeptThroughLockOut = true;
}

LoginThrottle::Keys LoginThrottle::keysOf(const QString& userName, const QHostAddress& peerAddress) const
{
    Keys keys;
    keys.m_userName = userNameKey(userName);
    keys.m_peerAddress = peerAddress.isNull() ? QString() : peerAddressKey(peerAddress);
    // A line break is in no name and in no address key.
    keys.m_userNameFromAddress = keys.m_userName + QLatin1Char('\n') + keys.m_peerAddress;
    return keys;
}

template <typename Visit>
void LoginThrottle::forEachRule(const Keys& keys, Visit&& visit)
{
    visit(m_userNamesFromAddresses, keys.m_userNameFromAddress);
    if (!keys.m_peerAddress.isEmpty())
        visit(m_peerAddresses, keys.m_peerAddress);
    visit(m_userNames, keys.m_userName);
}

template <typename Visit>
void LoginThrottle::forEachRule(const Keys& keys, Visit&& visit) const
{
    visit(m_userNamesFromAddresses, keys.m_userNameFromAddress);
    if (!keys.m_peerAddress.isEmpty())
        visit(m_peerAddresses, keys.m_peerAddress);
    visit(m_userNames, keys.m_userName);
}

bool LoginThrottle::isLockedOut(const QString& userName, const QHostAddress& peerAddress) const
{
    const qint64 nowMillis = now();
    bool isLocked = false;
    forEachRule(keysOf(userName, peerAddress),
                [&](const Rule& rule, const QString& key) { isLocked = isLocked || isLockedOut(rule, key, nowMillis); });
    return isLocked;
}

bool LoginThrottle::beginAttempt(const QString& userName, const QHostAddress& peerAddress)
{
    const qint64 nowMillis = now();
    const Keys keys = keysOf(userName, peerAddress);
    bool isRefused = false;
    forEachRule(keys, [&](const Rule& rule, const QString& key) {
        isRefused = isRefused || isLockedOut(rule, key, nowMillis) || isFullWithPending(rule, key, nowMillis);
    });
    if (isRefused)
        return false;
    forEachRule(keys, [](Rule& rule, const QString& key) { addPending(rule, key, 1); });
    return true;
}

void LoginThrottle::endAttempt(const QString& userName, const QHostAddress& peerAddress)
{
    forEachRule(keysOf(userName, peerAddress), [](Rule& rule, const QString& key) { addPending(rule, key, -1); });
}

bool LoginThrottle::isFullWithPending(const Rule& rule, const QString& key, qint64 nowMillis) const
{
    const auto it = rule.m_table.entries().constFind(key);
    if (it == rule.m_table.entries().cend() || it->m_pendingCount == 0)
        return false;
    const bool isWindowOpen = it->m_count > 0 && nowMillis - it->m_windowStartMillis < rule.m_windowMillis;
    return (isWindowOpen ? it->m_count : 0) + it->m_pendingCount >= rule.m_maxFailures;
}

void LoginThrottle::addPending(Rule& rule, const QString& key, int delta)
{
    if (delta < 0 && !rule.m_table.entries().contains(key))
        return;
    Failures& failures = rule.m_table.entries()[key];
    failures.m_pendingCount = qMax(0, failures.m_pendingCount + delta);
}

void LoginThrottle::recordFailure(const QString& userName, const QHostAddress& peerAddress)
{
    const qint64 nowMillis = now();
    const QString address = loggedPeerAddress(peerAddress);
    qWarning() << "Log-in failed for user name" << loggedUserName(userName) << "from" << qUtf8Printable(address);
    const qint64 lockOutSeconds = m_limits.m_lockOutMillis / 1000;
    const Keys keys = keysOf(userName, peerAddress);
    if (countFailure(m_userNamesFromAddresses, keys.m_userNameFromAddress, nowMillis, userName)) {
        qWarning() << "Too many failed log-ins for user name" << loggedUserName(userName) << "from"
                   << qUtf8Printable(address) << "- its log-ins from there are refused for" << lockOutSeconds << "s";
    }
    if (!keys.m_peerAddress.isEmpty() && countFailure(m_peerAddresses, keys.m_peerAddress, nowMillis)) {
        qWarning() << "Too many failed log-ins from" << qUtf8Printable(address) << "- its log-ins are refused for"
                   << lockOutSeconds << "s";
    }
    if (countFailure(m_userNames, keys.m_userName, nowMillis)) {
        qWarning() << "Too many failed log-ins for user name" << loggedUserName(userName)
                   << "from all addresses - its log-ins are refused from everywhere for" << lockOutSeconds << "s";
    }
}

void LoginThrottle::recordSuccess(const QString& userName, const QHostAddress& peerAddress)
{
    auto& entries = m_userNamesFromAddresses.m_table.entries();
    const auto it = entries.find(keysOf(userName, peerAddress).m_userNameFromAddress);
    if (it == entries.end())
        return;
    const int ownCount = it->m_countByUserName.take(userName.left(kUserNameKeyLength));
    if (it->m_countByUserName.isEmpty()) {
        entries.erase(it);
        return;
    }
    it->m_count = qMax(0, it->m_count - ownCount);
}

bool LoginThrottle::countFailure(Rule& rule, const QString& key, qint64 nowMillis, const QString& userName)
{
    forgetStaleEntries(rule, nowMillis);
    Failures& failures = rule.m_table.entries()[key];
    if (failures.m_count == 0 || nowMillis - failures.m_windowStartMillis >= rule.m_windowMillis) {
        failures.m_windowStartMillis = nowMillis;
        failures.m_count = 0;
        failures.m_countByUserName.clear();
    }
    // At most the limit's number of spellings: the count starts afresh at
    // the limit, and these with it on the next failure.
    if (!userName.isNull())
        ++failures.m_countByUserName[userName.left(kUserNameKeyLength)];
    if (++failures.m_count < rule.m_maxFailures)
        return false;
    failures.m_lockedOutUntilMillis = nowMillis + m_limits.m_lockOutMillis;
    // Otherwise the failures after the lock-out are counted afresh.
    if (!rule.m_isCountKeptThroughLockOut)
        failures.m_count = 0;
    return true;
}

bool LoginThrottle::isLockedOut(const Rule& rule, const QString& key, qint64 nowMillis)
{
    const auto it = rule.m_table.entries().constFind(key);
    return it != rule.m_table.entries().cend() && nowMillis < it->m_lockedOutUntilMillis;
}

void LoginThrottle::forgetStaleEntries(Rule& rule, qint64 nowMillis) const
{
    rule.m_table.dropStaleWhenGrown([&](const Failures& failures) {
        return failures.m_pendingCount == 0 && nowMillis >= failures.m_lockedOutUntilMillis
            && (failures.m_count == 0 || nowMillis - failures.m_windowStartMillis >= rule.m_windowMillis);
    });
}

qint64 LoginThrottle::now() const
{
    if (m_monotonicMillis)
        return m_monotonicMillis();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
