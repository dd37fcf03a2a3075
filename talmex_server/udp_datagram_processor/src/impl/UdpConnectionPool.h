#pragma once

#include <QByteArray>
#include <QHash>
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

private:
    // Owns the connections.
    QHash<QByteArray, UdpConnection*> m_byUserSessionId;
    QHash<QByteArray, UdpConnection*> m_byUserSessionIdHash;
    QMultiHash<qint64, UdpConnection*> m_byUserId;
};

} // namespace udp_datagram_processor_impl
