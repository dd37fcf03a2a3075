#pragma once

#include <QByteArray>
#include <QHash>
#include <QMultiHash>
#include <QObject>

#include <functional>

class QTcpSocket;
class TcpConnection;
class TcpConnectionList;

namespace client_server_protocol {
class NetworkMessage;
}

namespace tcp_connection_impl {
class OutgoingMessageGate;
class TcpSocketWorker;
} // namespace tcp_connection_impl

// Owns every live binary connection and indexes it by connection id and by
// user-session id; forwards every decoded message and announces the life
// events of connections. Main thread only.
class TcpConnectionPool : public QObject {
    Q_OBJECT
public:
    explicit TcpConnectionPool(QObject* parent);
    ~TcpConnectionPool() override;

    // Wraps the socket (which it takes over) in a new connection.
    TcpConnection* createConnection(QTcpSocket* tcpSocket);
    // Wraps a worker made on its socket-worker thread (not yet started), which
    // it takes over, in a new connection.
    TcpConnection* createConnection(tcp_connection_impl::TcpSocketWorker* worker);
    TcpConnection* findByConnectionId(const QByteArray& connectionId) const;
    // Most recently bound first; empty when none.
    TcpConnectionList allByUserSessionId(const QByteArray& userSessionId) const;
    int count() const;

    // The gate every connection of the pool sends through. The server tells
    // it whether the current pass wrote to the database and when the writes
    // are committed (or failed to commit).
    tcp_connection_impl::OutgoingMessageGate* outgoingMessageGate() const { return m_gate; }

Q_SIGNALS:
    void connectionCreated(TcpConnection* connection);
    void userSessionIdSet(TcpConnection* connection);
    void connectionIsAboutToBeDestroyed(TcpConnection* connection);
    void connectionDestroyed();
    void networkMessage(const client_server_protocol::NetworkMessage& networkMessage, TcpConnection* signalSender);

private Q_SLOTS:
    void onUserSessionIdSet(TcpConnection* signalSender);
    void onConnectionIsAboutToBeDestroyed(TcpConnection* connection);

private:
    TcpConnection* addConnection(TcpConnection* connection);

    QHash<QByteArray, TcpConnection*> m_connectionsById;
    // Within one key the most recently bound connection comes first.
    QMultiHash<QByteArray, TcpConnection*> m_connectionsByUserSessionId;
    tcp_connection_impl::OutgoingMessageGate* m_gate;
};
