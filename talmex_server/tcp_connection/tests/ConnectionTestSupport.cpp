/*
 * Runs a server for the connection tests: a TLS listener on a loopback port the system picks,
 * whose sockets are handed to a connection pool once encrypted, one event-loop pass later.
 * Connections are kept in the order they were made, so connectClient can return the one its own
 * client caused. Each message the pool forwards is stored as a clone, together with a guarded
 * pointer to its connection, so a test can still inspect it after the connection is deleted.
 */
#include "ConnectionTestSupport.h"

#include "TestUtil.h"
#include "prime/HostPort.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_listener/TcpListener.h"
#include "tls_socket/TlsServerSocket.h"

#include <QSslConfiguration>
#include <QTimer>

#include <gtest/gtest.h>

namespace connection_test {

ConnectionServer::ConnectionServer()
    : m_listener(new TcpListener(HostPort(QStringLiteral("127.0.0.1"), 0), testCertificate().certificate,
                                 testCertificate().privateKey, this))
    , m_pool(new TcpConnectionPool(this))
{
    connect(m_listener, &TcpListener::newConnection, this, [this](QTcpSocket* socket) {
        auto* tlsSocket = qobject_cast<TlsServerSocket*>(socket);
        // Negative, the default, leaves the socket's own timeout in place.
        if (m_peerCloseAnswerTimeoutMillis >= 0)
            tlsSocket->setPeerCloseAnswerTimeout(m_peerCloseAnswerTimeoutMillis);
        // Handed over on a later pass, outside the socket's own signal, as
        // protocol detection does: the socket moves to another thread.
        connect(tlsSocket, &TlsServerSocket::encrypted, this, [this, tlsSocket] {
            // Cuts every link from this socket to the server first, so the handover is queued only
            // once.
            disconnect(tlsSocket, nullptr, this, nullptr);
            QTimer::singleShot(0, this, [this, tlsSocket] { m_created.append(m_pool->createConnection(tlsSocket)); });
        });
    });
    connect(m_pool, &TcpConnectionPool::networkMessage, this,
            [this](const client_server_protocol::NetworkMessage& message, TcpConnection* connection) {
                // The clone belongs to the list, and the QPointer turns null once the connection
                // is deleted.
                m_received.append({std::shared_ptr<client_server_protocol::NetworkMessage>(message.clone()),
                                   QPointer<TcpConnection>(connection)});
            });
}

ConnectionServer::~ConnectionServer()
{
    // The pool is deleted here, before the QObject base deletes the remaining children, among them
    // the listener.
    delete m_pool;
    m_pool = nullptr;
}

quint16 ConnectionServer::port() const
{
    return m_listener->serverPort();
}

bool ConnectionServer::waitForConnections(int count, int timeoutMs)
{
    return test_support::waitUntil([this, count] { return m_pool->count() >= count; }, timeoutMs);
}

std::unique_ptr<TestClient> ConnectionServer::connectClient(TcpConnection** connection, bool mayBeRefused)
{
    auto client = std::make_unique<TestClient>();
    const int before = int(m_created.size());
    const bool isConnected = client->connectTo(port());
    EXPECT_TRUE(isConnected || mayBeRefused);
    // Only connections made since the call began count, so the newest one belongs to this client;
    // if none appears, null is returned.
    EXPECT_TRUE(test_support::waitUntil([this, before] { return m_created.size() > before; }, 10000));
    *connection = m_created.size() > before ? m_created.last() : nullptr;
    return client;
}

bool ConnectionServer::waitForReceived(int count, int timeoutMs)
{
    return test_support::waitUntil([this, count] { return m_received.size() >= count; }, timeoutMs);
}

} // namespace connection_test
