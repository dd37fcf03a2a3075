#pragma once

#include "PerKeyTable.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace network_message_processor_impl {

// How often each key (a peer address, a connection) did something within
// the last window: at most maxCount times within any window. Keys whose
// times have all left the window are dropped once the table has doubled.
class SlidingWindowCounter {
public:
    SlidingWindowCounter(int maxCount, qint64 windowMillis) : m_maxCount(maxCount), m_windowMillis(windowMillis) {}

    int maxCount() const { return m_maxCount; }
    // Whether the key has used up its count of the window ending now.
    bool isFull(const QString& key, qint64 nowMillis);
    // Counts one more of the key (also when full).
    void add(const QString& key, qint64 nowMillis);

private:
    int m_maxCount;
    qint64 m_windowMillis;
    PerKeyTable<QList<qint64>> m_timesByKey;
};

// The limits on what clients that have not logged in may ask of
// self-registration, one set per server (a child of it):
// - the requests that tell whether a user name or an e-mail address is taken
//   (name availability, code requests, registrations) are counted per peer
//   address, as failed log-ins are: beyond kMaxExistenceChecksPerPeer within
//   kWindowMillis they are refused;
// - the verification mails are counted per peer address, per connection and
//   per peer range (an IPv4 /24, an IPv6 /48: what one site or provider's
//   customer commonly holds), so that no peer, nor many addresses of one
//   range, fills more than a small share of the server-wide pool of pending
//   codes or starts SMTP sessions at will;
// - the wrong verification codes (checks and registrations) are counted per
//   peer address: beyond kMaxWrongCodeGuessesPerPeer within kWindowMillis the
//   peer's codes are refused without a look, so that its guesses use up no
//   more codes mailed to others.
// Main thread only.
class SelfRegistrationThrottle : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kWindowMillis = 5 * 60 * 1000;
    static constexpr int kMaxExistenceChecksPerPeer = 30;
    static constexpr int kMaxMailsPerPeer = 10;
    static constexpr int kMaxMailsPerConnection = 3;
    // 1/20 of the pending codes (and so of the mails the pool lets out in
    // any interval of a code's lifetime).
    static constexpr int kMaxMailsPerRange = 50;
    static constexpr int kMaxWrongCodeGuessesPerPeer = 10;

    // The throttle that is a direct child of the parent, made there on first use.
    static SelfRegistrationThrottle* instance(QObject* parent);
    // The key under which the peer address is counted (an IPv6 address by
    // its /64).
    static QString peerKey(const QHostAddress& peerAddress);

    // Counts one existence check of the peer; false (and one warning when the
    // limit is reached) when the peer has used up its checks.
    bool admitExistenceCheck(const QHostAddress& peerAddress);
    // Whether one more verification mail may go out for the peer, its range
    // and the connection; countMail() counts the one that does.
    bool mayMail(const QHostAddress& peerAddress, const QByteArray& connectionId);
    void countMail(const QHostAddress& peerAddress, const QByteArray& connectionId);
    // Whether a code from the peer is looked at; countWrongCodeGuess() counts
    // one that was wrong (and warns once when the peer reaches the limit).
    bool mayGuessCode(const QHostAddress& peerAddress);
    void countWrongCodeGuess(const QHostAddress& peerAddress);

    // A monotonic clock in milliseconds; tests move it.
    void setClockForTests(const std::function<qint64()>& nowMillis) { m_nowMillis = nowMillis; }

private:
    explicit SelfRegistrationThrottle(QObject* parent);

    SlidingWindowCounter m_existenceChecksByPeer{kMaxExistenceChecksPerPeer, kWindowMillis};
    SlidingWindowCounter m_mailsByPeer{kMaxMailsPerPeer, kWindowMillis};
    SlidingWindowCounter m_mailsByConnection{kMaxMailsPerConnection, kWindowMillis};
    SlidingWindowCounter m_mailsByRange{kMaxMailsPerRange, kWindowMillis};
    SlidingWindowCounter m_wrongCodeGuessesByPeer{kMaxWrongCodeGuessesPerPeer, kWindowMillis};
    std::function<qint64()> m_nowMillis;
};

} // namespace network_message_processor_impl
