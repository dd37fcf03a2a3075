#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMultiHash>
#include <QObject>

namespace udp_datagram_processor_impl {

struct UdpConnection;

// Owns the relay's connections, one per user session, and finds them by
// session id, by the id's hash (what a datagram names) and by user.
class UdpConnectionPool : public QObject {
public:
    explicit UdpConnectionPool(QObject* parent);
    ~UdpConnectionPool() override;

    // A session id that already has a connection is logged and changes nothing.
    void createUdpConnection(qint64 userId, const QByteArray& userSessionId, const QByteArray& userSessionIdHash);
    void deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId);

    UdpConnection* findByUserSessionId(const QByteArray& userSessionId) const;
    UdpConnection* findByUserSessionIdHash(const QByteArray& userSessionIdHash) const;
    QList<UdpConnection*> findByUserId(qint64 userId) const;

    // A new datagram of the session (decrypted, naming it, not a copy of one
    // taken before) came from the source. A session without an address takes
    // it at once; a session's address moves only once
    // kDatagramsToMoveAddress new datagrams in a row came from the other
    // source, so a copy of an old datagram sent from elsewhere does not take
    // the audio away from the client. An address is the address of one
    // session only, so no address gets a frame more than once, however many
    // sessions name it. An address held by another user's session is not
    // taken (anyone can send her own session's datagrams with a forged
    // source); one held by a session of the same user is, leaving that
    // session without an address until its client sends again.
    void takeDatagramSource(UdpConnection* connection, const QHostAddress& address, quint16 port);

    static constexpr int kDatagramsToMoveAddress = 2;

private:
    void setPeerAddress(UdpConnection* connection, const QHostAddress& address, quint16 port);

    // Owns the connections.
    QHash<QByteArray, UdpConnection*> m_byUserSessionId;
    QHash<QByteArray, UdpConnection*> m_byUserSessionIdHash;
    QMultiHash<qint64, UdpConnection*> m_byUserId;
    // Each connection by its address, for those that have one.
    QHash<std::pair<QHostAddress, quint16>, UdpConnection*> m_byPeerAddress;
};

} // namespace udp_datagram_processor_impl
