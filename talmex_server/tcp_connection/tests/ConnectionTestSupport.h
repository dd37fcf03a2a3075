#pragma once

#include "TlsTestClient.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class TcpConnection;
class TcpConnectionPool;
class TcpListener;

namespace connection_test {

// A TLS listener on 127.0.0.1 port 0 whose sockets become connections of a
// pool once encrypted; collects every message the pool forwards.
class ConnectionServer : public QObject {
public:
    ConnectionServer();
    ~ConnectionServer() override;

    quint16 port() const;
    // For the sockets accepted from now on: the time for answering a peer
    // that closed its side.
    void setPeerCloseAnswerTimeout(int millis) { m_peerCloseAnswerTimeoutMillis = millis; }
    TcpConnectionPool* pool() const { return m_pool; }
    // Waits until the pool holds count connections.
    bool waitForConnections(int count, int timeoutMs = 10000);
    // Connects a new client and returns it with its connection.
    // A client whose connection the server may close at once (a refusal)
    // need not complete its handshake: `mayBeRefused`.
    std::unique_ptr<TestClient> connectClient(TcpConnection** connection, bool mayBeRefused = false);

    struct Received {
        std::shared_ptr<client_server_protocol::NetworkMessage> message;
        QPointer<TcpConnection> connection;
    };
    const QList<Received>& received() const { return m_received; }
    bool waitForReceived(int count, int timeoutMs = 10000);

private:
    TcpListener* m_listener;
    TcpConnectionPool* m_pool;
    QList<TcpConnection*> m_created;
    QList<Received> m_received;
    int m_peerCloseAnswerTimeoutMillis = -1;
};

} // namespace connection_test
