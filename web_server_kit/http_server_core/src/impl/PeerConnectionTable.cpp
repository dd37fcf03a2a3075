/*
 * Counts open connections per peer address key under a mutex. admit raises the count and attaches
 * a CountedSocket child to the socket. The child's destructor runs whenever the socket is
 * destroyed and calls release, which lowers the count and drops the entry at zero. Each child
 * holds a shared_ptr to the table, so the table outlives every counted socket.
 */
#include "impl/PeerConnectionTable.h"

#include "PeerAddressKey.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

namespace http_server_core_impl {

namespace {

// The counting child of a socket, found again by its name.
const char* const kCountedSocketName = "talmexCountedPeerConnection";

} // namespace

// Gives the socket's place back when the socket goes.
class PeerConnectionTable::CountedSocket final : public QObject {
public:
    // As the socket's child, it is destroyed with the socket on any thread.
    CountedSocket(QTcpSocket* socket, std::shared_ptr<PeerConnectionTable> table, const QString& peer)
        : QObject(socket), m_table(std::move(table)), m_peer(peer)
    {
        setObjectName(QLatin1String(kCountedSocketName));
    }
    ~CountedSocket() override { m_table->release(m_peer); }

    const QString& peer() const { return m_peer; }

private:
    std::shared_ptr<PeerConnectionTable> m_table;
    QString m_peer;
};

PeerConnectionTable::PeerConnectionTable() : m_recordLimiters(QStringLiteral("HTTP client")) {}

PeerConnectionTable::~PeerConnectionTable() = default;

QString PeerConnectionTable::countedPeer(const QTcpSocket* socket)
{
    // The dynamic_cast rejects a direct child of another type that carries the same name.
    const auto* counted = dynamic_cast<const CountedSocket*>(
        socket->findChild<QObject*>(QLatin1String(kCountedSocketName), Qt::FindDirectChildrenOnly));
    return counted != nullptr ? counted->peer() : QString();
}

bool PeerConnectionTable::admit(QTcpSocket* socket, int maxConnections)
{
    // A socket already counted is admitted again without being counted twice.
    if (!countedPeer(socket).isNull())
        return true;
    const QString peer = peerAddressKey(socket->peerAddress());
    int connections = 0;
    {
        const QMutexLocker locker(&m_mutex);
        int& count = m_connections[peer];
        connections = count;
        // operator[] created the entry at 0. For example, with maxConnections 0 the socket is
        // refused and the empty entry is removed.
        if (count < maxConnections)
            ++count;
        else if (count == 0)
            m_connections.remove(peer);
    }
    // connections is the count before this socket, and the record is written outside the mutex.
    if (connections >= maxConnections) {
        const std::shared_ptr<PeerRecordLimiter> limiter = recordLimiter(peer);
        const PeerRecordLimiter::Scope scope(limiter.get());
        qWarning().noquote() << "HTTP connection from" << peer << "refused:" << connections
                             << "connections of this address are open.";
        return false;
    }
    // shared_from_this requires the table to be owned by a shared_ptr.
    new CountedSocket(socket, shared_from_this(), peer);
    return true;
}

void PeerConnectionTable::release(const QString& peer)
{
    const QMutexLocker locker(&m_mutex);
    const auto it = m_connections.find(peer);
    if (it != m_connections.end() && --it.value() <= 0)
        m_connections.erase(it);
}

} // namespace http_server_core_impl
