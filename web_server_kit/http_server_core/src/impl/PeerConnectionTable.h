#pragma once

#include <QHash>
#include <QString>

#include <memory>

class PeerRecordLimiter;
class QHostAddress;

namespace http_server_core_impl {

// The connections served per peer address, and one log record limiter per
// address shared by them: a peer that opens connection after connection
// gets its records counted rather than output. An address keeps its limiter
// for a while after its last connection ends, so it counts across them.
class PeerConnectionTable {
public:
    PeerConnectionTable();
    ~PeerConnectionTable();

    // The address as the table names it (IPv4 for mapped addresses).
    static QString peerName(const QHostAddress& address);
    // The peer's limiter, its connection counted; null (with a record) when
    // the peer already has maxConnections.
    std::shared_ptr<PeerRecordLimiter> admit(const QString& peer, int maxConnections);
    // One connection of the peer ended.
    void release(const QString& peer);

private:
    struct Peer {
        int m_connections = 0;
        qint64 m_lastEndMillis = 0;
        std::shared_ptr<PeerRecordLimiter> m_limiter;
    };

    void dropForgottenPeers(qint64 now);

    QHash<QString, Peer> m_peers;
    qint64 m_lastSweepMillis = 0;
};

} // namespace http_server_core_impl
