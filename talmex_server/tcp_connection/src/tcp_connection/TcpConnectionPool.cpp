#include "tcp_connection/TcpConnectionPool.h"

#include <QScopeGuard>

#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"

TcpConnectionPool::TcpConnectionPool(QObject* parent)
    : QObject(parent)
    , m_gate(new tcp_connection_impl::OutgoingMessageGate(this))
{
}

TcpConnectionPool::~TcpConnectionPool()
{
    // The connections go before the gate they hand their workers to.
    const QList<TcpConnection*> connections = m_connectionsById.values();
    for (TcpConnection* connection : connections)
        delete connection;
    delete m_gate;
    m_gate = nullptr;
}

TcpConnection* TcpConnectionPool::createConnection(QTcpSocket* tcpSocket)
{
    return addConnection(new TcpConnection(tcpSocket, this, m_gate));
}

TcpConnection* TcpConnectionPool::createConnection(tcp_connection_impl::TcpSocketWorker* worker)
{
    return addConnection(new TcpConnection(worker, this, m_gate));
}

TcpConnection* TcpConnectionPool::addConnection(TcpConnection* connection)
{
    m_connectionsById.insert(connection->id(), connection);
    connect(connection, &TcpConnection::networkMessage, this, &TcpConnectionPool::networkMessage);
    connect(connection, &TcpConnection::disconnectedFromHost, connection, &QObject::deleteLater);
    connect(connection, &TcpConnection::userSessionIdSet, this, &TcpConnectionPool::onUserSessionIdSet);
    connect(connection, &TcpConnection::isAboutToBeDestroyed, this, &TcpConnectionPool::onConnectionIsAboutToBeDestroyed);
    Q_EMIT connectionCreated(connection);
    return connection;
}

TcpConnection* TcpConnectionPool::findByConnectionId(const QByteArray& connectionId) const
{
    return m_connectionsById.value(connectionId, nullptr);
}

TcpConnectionList TcpConnectionPool::allByUserSessionId(const QByteArray& userSessionId) const
{
    return TcpConnectionList(m_connectionsByUserSessionId.values(userSessionId));
}

int TcpConnectionPool::count() const
{
    return int(m_connectionsById.size());
}

void TcpConnectionPool::onUserSessionIdSet(TcpConnection* signalSender)
{
    m_connectionsByUserSessionId.insert(signalSender->userSessionId(), signalSender);
    Q_EMIT userSessionIdSet(signalSender);
}

void TcpConnectionPool::onConnectionIsAboutToBeDestroyed(TcpConnection* connection)
{
    {
        // The connection leaves the pool also when one who follows its end
        // throws.
        const auto removal = qScopeGuard([this, connection] {
            m_connectionsById.remove(connection->id());
            if (!connection->userSessionId().isEmpty())
                m_connectionsByUserSessionId.remove(connection->userSessionId(), connection);
        });
        Q_EMIT connectionIsAboutToBeDestroyed(connection);
    }
    Q_EMIT connectionDestroyed();
}
