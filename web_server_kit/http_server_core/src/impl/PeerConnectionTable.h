#pragma once

#include "PeerRecordLimiterTable.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

class QHostAddress;
class QTcpSocket;

namespace http_server_core_impl {

// The connections served per peer address. A socket is counted from its
// admission until it is destroyed, on whichever thread that happens and
// whoever holds it by then, by a child object of the socket; the table lives
// as long as any of them. The log record limiters of the peers come from a
// PeerRecordLimiterTable: a peer that opens connection after connection gets
// its records counted rather than output, across its connections.
// Thread-safe.
class PeerConnectionTable : public std::enable_shared_from_this<PeerConnectionTable> {
public:
    PeerConnectionTable();
    ~PeerConnectionTable();
    PeerConnectionTable(const PeerConnectionTable&) = delete;
    PeerConnectionTable& operator=(const PeerConnectionTable&) = delete;

    // The peer a socket is counted for; a null string when it is not.
    static QString countedPeer(const QTcpSocket* socket);
    // Counts the socket for its peer (once); false (with a record) when the
    // peer already has maxConnections.
    bool admit(QTcpSocket* socket, int maxConnections);
    // The limiter of the records about the peer.
    std::shared_ptr<PeerRecordLimiter> recordLimiter(const QString& peer) { return m_recordLimiters.limiter(peer); }

private:
    class CountedSocket;

    // One connection of the peer ended.
    void release(const QString& peer);

    PeerRecordLimiterTable m_recordLimiters;
    QMutex m_mutex;
    QHash<QString, int> m_connections;
};

} // namespace http_server_core_impl
