/*
 * Implements per-key sliding-window counters and the server-wide throttle that is built from five
 * of them. Each counter keeps the recent event times of each key. isFull drops times that have
 * left the window and compares what remains with the limit; add records one more time and trims
 * the list to the limit. The throttle turns peer addresses, address ranges and connection ids into
 * keys and reads one monotonic clock once per call. Callers check first (mayMail, mayGuessCode)
 * and count afterwards (countMail, countWrongCodeGuess); admitExistenceCheck does both at once.
 */
#include "network_message_processor_impl/self_registration/SelfRegistrationThrottle.h"

#include "PeerAddressKey.h"

#include <QDebug>

#include <chrono>

namespace network_message_processor_impl {

namespace {

QString connectionKey(const QByteArray& connectionId)
{
    // Hex text of the raw id, so any bytes make a usable key string.
    return QString::fromLatin1(connectionId.toHex());
}

QString rangeKey(const QHostAddress& peerAddress)
{
    // Every null address shares one key, so peers without a known address are limited together.
    return peerAddress.isNull() ? QStringLiteral("an unknown address") : peerRangeKey(peerAddress);
}

} // namespace

bool SlidingWindowCounter::isFull(const QString& key, qint64 nowMillis)
{
    // A key that was never counted is not full, and this lookup adds nothing to the table.
    const auto it = m_timesByKey.entries().find(key);
    if (it == m_timesByKey.entries().end())
        return false;
    // Pruning happens here too, so a full key frees up once its oldest time is a window old. With
    // a 300 s window, ten times and the first at t, the key has room again at t + 300 s.
    it->removeIf([&](qint64 time) { return nowMillis - time >= m_windowMillis; });
    // The key is full at maxCount. With 10, the tenth event inside the window fills it.
    return it->size() >= m_maxCount;
}

void SlidingWindowCounter::add(const QString& key, qint64 nowMillis)
{
    // Before inserting, the table may drop the keys that hold no times or whose latest time has
    // left the window.
    m_timesByKey.dropStaleWhenGrown(
        [&](const QList<qint64>& times) { return times.isEmpty() || nowMillis - times.last() >= m_windowMillis; });
    QList<qint64>& times = m_timesByKey.entries()[key];
    times.removeIf([&](qint64 time) { return nowMillis - time >= m_windowMillis; });
    times.append(nowMillis);
    // Only the latest maxCount times can decide whether the key is full.
    if (times.size() > m_maxCount)
        times.remove(0, times.size() - m_maxCount);
}

QString SelfRegistrationThrottle::peerKey(const QHostAddress& peerAddress)
{
    // This is the same unknown-address key that rangeKey uses, so the peer and range counters
    // treat null addresses alike.
    return peerAddress.isNull() ? QStringLiteral("an unknown address") : peerAddressKey(peerAddress);
}

SelfRegistrationThrottle::SelfRegistrationThrottle(QObject* parent)
    : QObject(parent), m_nowMillis([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
}

SelfRegistrationThrottle* SelfRegistrationThrottle::instance(QObject* parent)
{
    static const QString objectName = QStringLiteral("network_message_processor_impl::SelfRegistrationThrottle");
    // The throttle is looked up by object name among direct children only, so each parent holds at
    // most one, and its counts persist across requests.
    auto* throttle = parent->findChild<SelfRegistrationThrottle*>(objectName, Qt::FindDirectChildrenOnly);
    if (throttle != nullptr)
        return throttle;
    throttle = new SelfRegistrationThrottle(parent);
    throttle->setObjectName(objectName);
    return throttle;
}

bool SelfRegistrationThrottle::admitExistenceCheck(const QHostAddress& peerAddress)
{
    const qint64 now = m_nowMillis();
    const QString key = peerKey(peerAddress);
    // A peer that is already full is refused without another count.
    if (m_existenceChecksByPeer.isFull(key, now))
        return false;
    m_existenceChecksByPeer.add(key, now);
    // The check is repeated after adding, so the warning is logged once, on the check that reaches
    // the limit: the 30th check is admitted and warns, and the 31st is refused silently.
    if (m_existenceChecksByPeer.isFull(key, now)) {
        qWarning().noquote() << QStringLiteral("%1 user name or e-mail address checks from %2 within %3 s: "
                                               "further ones are refused until the oldest is %3 s old")
                                    .arg(kMaxExistenceChecksPerPeer)
                                    .arg(key)
                                    .arg(kWindowMillis / 1000);
    }
    return true;
}

bool SelfRegistrationThrottle::mayMail(const QHostAddress& peerAddress, const QByteArray& connectionId)
{
    const qint64 now = m_nowMillis();
    // All three counters must have room. The && short-circuits, so a counter after a full one is
    // not consulted or pruned.
    return !m_mailsByPeer.isFull(peerKey(peerAddress), now) && !m_mailsByRange.isFull(rangeKey(peerAddress), now)
        && !m_mailsByConnection.isFull(connectionKey(connectionId), now);
}

void SelfRegistrationThrottle::countMail(const QHostAddress& peerAddress, const QByteArray& connectionId)
{
    const qint64 now = m_nowMillis();
    m_mailsByPeer.add(peerKey(peerAddress), now);
    m_mailsByRange.add(rangeKey(peerAddress), now);
    m_mailsByConnection.add(connectionKey(connectionId), now);
}

bool SelfRegistrationThrottle::mayGuessCode(const QHostAddress& peerAddress)
{
    // This only reads the counter; a guess is counted only after the pool has found it wrong.
    return !m_wrongCodeGuessesByPeer.isFull(peerKey(peerAddress), m_nowMillis());
}

void SelfRegistrationThrottle::countWrongCodeGuess(const QHostAddress& peerAddress)
{
    const qint64 now = m_nowMillis();
    const QString key = peerKey(peerAddress);
    m_wrongCodeGuessesByPeer.add(key, now);
    // matchVerificationCode refuses a full peer before matching, so this warns once each time the
    // limit is reached: the tenth wrong code in the window warns.
    if (m_wrongCodeGuessesByPeer.isFull(key, now)) {
        qWarning().noquote() << QStringLiteral("%1 wrong e-mail address verification codes from %2 within %3 s: "
                                               "its codes are refused until the oldest is %3 s old")
                                    .arg(kMaxWrongCodeGuessesPerPeer)
                                    .arg(key)
                                    .arg(kWindowMillis / 1000);
    }
}

} // namespace network_message_processor_impl
