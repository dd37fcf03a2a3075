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
    m_byUserId.remove(connection->m_userId, connection);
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

} // namespace udp_datagram_processor_impl
