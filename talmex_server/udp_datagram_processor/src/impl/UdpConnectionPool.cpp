/*
 * Owns every UdpConnection and keeps four indexes over them in step: by session id, which owns
 * them, by session-id hash, by user and by peer address. Only setPeerAddress writes a connection's
 * address and the address index together. takeDatagramSource decides when a datagram's source
 * becomes that address, and deletion clears the address before freeing the connection.
 */
#include "impl/UdpConnectionPool.h"

#include "impl/UdpConnection.h"

#include <QDebug>

namespace udp_datagram_processor_impl {

UdpConnectionPool::UdpConnectionPool(QObject* parent)
    : QObject(parent)
{
}

UdpConnectionPool::~UdpConnectionPool()
{
    // Deletion goes through m_byUserSessionId alone, since each connection is inserted there
    // exactly once and the other indexes hold the same pointers.
    qDeleteAll(m_byUserSessionId);
}

void UdpConnectionPool::createUdpConnection(qint64 userId, const QByteArray& userSessionId,
                                            const QByteArray& userSessionIdHash)
{
    if (m_byUserSessionId.contains(userSessionId)) {
        qCritical() << "This UdpConnectionPool contains UdpConnection with given userSessionId";
        return;
    }
    auto* connection = new UdpConnection(userId, userSessionId, userSessionIdHash);
    m_byUserSessionId.insert(userSessionId, connection);
    // A second session with the same hash replaces the first in this index, which is why the
    // deletion below checks which connection the entry points to.
    m_byUserSessionIdHash.insert(userSessionIdHash, connection);
    m_byUserId.insert(userId, connection);
}

void UdpConnectionPool::deleteUdpConnectionByUserSessionId(const QByteArray& userSessionId)
{
    UdpConnection* connection = m_byUserSessionId.take(userSessionId);
    if (connection == nullptr) {
        qCritical() << "UdpConnection not found by userSessionId";
        return;
    }
    // Only the entry that points to this connection: another session with
    // the same hash would be a broken invariant, but must stay reachable.
    const auto hashEntry = m_byUserSessionIdHash.constFind(connection->m_userSessionIdHash);
    if (hashEntry != m_byUserSessionIdHash.cend() && hashEntry.value() == connection)
        m_byUserSessionIdHash.erase(hashEntry);
    // Removes only this pointer under the user and leaves the user's other sessions in place.
    m_byUserId.remove(connection->m_userId, connection);
    // Clearing the address through setPeerAddress takes the connection out of the address index
    // before it is deleted.
    setPeerAddress(connection, QHostAddress(), 0);
    delete connection;
}

UdpConnection* UdpConnectionPool::findByUserSessionId(const QByteArray& userSessionId) const
{
    return m_byUserSessionId.value(userSessionId);
}

UdpConnection* UdpConnectionPool::findByUserSessionIdHash(const QByteArray& userSessionIdHash) const
{
    return m_byUserSessionIdHash.value(userSessionIdHash);
}

QList<UdpConnection*> UdpConnectionPool::findByUserId(qint64 userId) const
{
    return m_byUserId.values(userId);
}

void UdpConnectionPool::takeDatagramSource(UdpConnection* connection, const QHostAddress& address, quint16 port)
{
    // A datagram from the current address confirms that address and ends any move in progress.
    if (connection->m_peerAddress == address && connection->m_peerPort == port) {
        connection->m_candidateDatagramCount = 0;
        return;
    }
    // Another user's session keeps its address: anyone can send her own
    // session's datagrams with a forged source.
    const auto held = m_byPeerAddress.constFind({address, port});
    // A source held by a session of the same user is let through; setPeerAddress then takes it
    // away from that session.
    if (held != m_byPeerAddress.cend() && held.value()->m_userId != connection->m_userId) {
        connection->m_candidateDatagramCount = 0;
        return;
    }
    // A session that already has an address moves only after kDatagramsToMoveAddress new datagrams
    // in a row from one other source. With the value 2, a first datagram from B sets the count to
    // 1 and returns, and a second from B moves the address. A datagram from C in between restarts
    // the count for C.
    if (!connection->m_peerAddress.isNull()) {
        if (connection->m_candidateDatagramCount > 0 && connection->m_candidateAddress == address
            && connection->m_candidatePort == port) {
            ++connection->m_candidateDatagramCount;
        } else {
            connection->m_candidateAddress = address;
            connection->m_candidatePort = port;
            connection->m_candidateDatagramCount = 1;
        }
        if (connection->m_candidateDatagramCount < kDatagramsToMoveAddress)
            return;
    }
    setPeerAddress(connection, address, port);
}

void UdpConnectionPool::setPeerAddress(UdpConnection* connection, const QHostAddress& address, quint16 port)
{
    if (!connection->m_peerAddress.isNull()) {
        const auto held = m_byPeerAddress.constFind({connection->m_peerAddress, connection->m_peerPort});
        if (held != m_byPeerAddress.cend() && held.value() == connection)
            m_byPeerAddress.erase(held);
    }
    connection->m_peerAddress = address;
    connection->m_peerPort = port;
    connection->m_candidateDatagramCount = 0;
    if (address.isNull())
        return;
    // Only a session of the same user is left without its address here.
    UdpConnection*& holder = m_byPeerAddress[{address, port}];
    if (holder != nullptr && holder != connection) {
        holder->m_peerAddress = QHostAddress();
        holder->m_peerPort = 0;
        holder->m_candidateDatagramCount = 0;
    }
    holder = connection;
}

} // namespace udp_datagram_processor_impl
