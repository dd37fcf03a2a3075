/*
 * Keeps the live connections keyed by id, with a second index by user-session id, and counts the
 * anonymous connections of each peer address so that createConnection can refuse one above the
 * cap. A socket becomes a worker; the worker is configured from the pool's current settings and
 * wrapped in a connection that sends through the shared gate. addConnection then registers the
 * connection and wires its signals. Log-in moves a connection from its address's anonymous count
 * to the session index, and the connection's isAboutToBeDestroyed signal takes it out of whichever
 * of the two holds it.
 */
#include "tcp_connection/TcpConnectionPool.h"

#include <QScopeGuard>

#include "PeerAddressKey.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"
#include "tcp_connection_impl/TcpSocketWorker.h"

#include <QDebug>

TcpConnectionPool::TcpConnectionPool(QObject* parent)
    : QObject(parent)
    , m_gate(new tcp_connection_impl::OutgoingMessageGate(this))
{
}

TcpConnectionPool::~TcpConnectionPool()
{
    // The connections go before the gate they hand their workers to.
    const QList<TcpConnection*> connections = m_connectionsById.values();
    // The loop runs over a copy of the values, so the hash may change while connections are
    // deleted without disturbing it.
    for (TcpConnection* connection : connections)
        delete connection;
    delete m_gate;
    m_gate = nullptr;
}

void TcpConnectionPool::setAnonymousConnectionLimits(qint64 logInDeadlineMillis, int maxAnonymousConnectionsPerAddress)
{
    m_logInDeadlineMillis = logInDeadlineMillis;
    m_maxAnonymousConnectionsPerAddress = maxAnonymousConnectionsPerAddress;
}

TcpConnection* TcpConnectionPool::createConnection(QTcpSocket* tcpSocket)
{
    return createConnection(new tcp_connection_impl::TcpSocketWorker(tcpSocket));
}

TcpConnection* TcpConnectionPool::createConnection(tcp_connection_impl::TcpSocketWorker* worker)
{
    const QString address = peerAddressKey(worker->peerAddress());
    const int anonymousCount = m_anonymousCountByAddress.value(address);
    // With a cap of 64, an address holding 64 anonymous connections is refused, while one holding
    // 63 is accepted and then counts 64; a cap of 0 skips the test.
    if (m_maxAnonymousConnectionsPerAddress > 0 && anonymousCount >= m_maxAnonymousConnectionsPerAddress) {
        // Logged once until the address falls below its cap again.
        if (!m_refusedAddresses.contains(address)) {
            m_refusedAddresses.insert(address);
            qWarning().noquote() << QStringLiteral("Refusing connections from %1: %2 of its connections have not "
                                                   "logged in yet.")
                                        .arg(address)
                                        .arg(anonymousCount);
        }
        // Not started: it closes its socket on its own thread.
        worker->deleteLater();
        return nullptr;
    }
    // The connection counts as anonymous until log-in or destruction, and either one calls
    // forgetAnonymous.
    m_anonymousCountByAddress.insert(address, anonymousCount + 1);
    // Read by the worker when it starts, a queued call after this.
    worker->setLogInDeadline(m_logInDeadlineMillis);
    worker->setOutputBudget(m_outputBudget);
    worker->setInputWaitLimit(m_inputWaitLimitMillis);
    return addConnection(new TcpConnection(worker, this, m_gate));
}

TcpConnection* TcpConnectionPool::addConnection(TcpConnection* connection)
{
    m_connectionsById.insert(connection->id(), connection);
    connect(connection, &TcpConnection::networkMessage, this, &TcpConnectionPool::networkMessage);
    // Deleting the connection later makes it emit isAboutToBeDestroyed, which takes it out of both
    // indexes.
    connect(connection, &TcpConnection::disconnectedFromHost, connection, &QObject::deleteLater);
    connect(connection, &TcpConnection::userSessionIdSet, this, &TcpConnectionPool::onUserSessionIdSet);
    connect(connection, &TcpConnection::isAboutToBeDestroyed, this, &TcpConnectionPool::onConnectionIsAboutToBeDestroyed);
    Q_EMIT connectionCreated(connection);
    return connection;
}

TcpConnection* TcpConnectionPool::findByConnectionId(const QByteArray& connectionId) const
{
    // Null when the id is unknown.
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
    // From now on the session id is not empty, so the removal on destruction takes the session
    // branch and does not decrement the address count a second time.
    forgetAnonymous(signalSender);
    m_connectionsByUserSessionId.insert(signalSender->userSessionId(), signalSender);
    Q_EMIT userSessionIdSet(signalSender);
}

void TcpConnectionPool::onConnectionIsAboutToBeDestroyed(TcpConnection* connection)
{
    {
        // The connection leaves the pool also when one who follows its end
        // throws.
        const auto removal = qScopeGuard([this, connection] {
            // The removal runs after the listeners to connectionIsAboutToBeDestroyed, so they can
            // still find the connection through the pool.
            m_connectionsById.remove(connection->id());
            if (!connection->userSessionId().isEmpty())
                m_connectionsByUserSessionId.remove(connection->userSessionId(), connection);
            else
                forgetAnonymous(connection);
        });
        Q_EMIT connectionIsAboutToBeDestroyed(connection);
    }
    // Emitted after the removal, so count() no longer includes the connection.
    Q_EMIT connectionDestroyed();
}

void TcpConnectionPool::forgetAnonymous(const TcpConnection* connection)
{
    const QString address = peerAddressKey(connection->peerAddress());
    const auto it = m_anonymousCountByAddress.find(address);
    // The address has no count, so there is nothing to decrement.
    if (it == m_anonymousCountByAddress.end())
        return;
    // The entry is erased at zero, so only addresses holding anonymous connections keep one.
    if (--it.value() <= 0)
        m_anonymousCountByAddress.erase(it);
    // The address is now below its cap, so a later refusal of it is logged again.
    m_refusedAddresses.remove(address);
}
