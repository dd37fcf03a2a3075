#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMultiHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>

class OutputBudget;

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
// events of connections. A connection that has not logged in is anonymous:
// it is dropped at its log-in deadline, and one peer address holds only so
// many anonymous connections at once (a further one is closed at once).
// Main thread only.
class TcpConnectionPool : public QObject {
    Q_OBJECT
public:
    // Time from a connection's start to its log-in. A client's pre-log-in
    // requests (handshake, self-registration with its e-mailed code, which
    // lives five minutes) fit in it twice over.
    static constexpr qint64 kDefaultLogInDeadlineMillis = 600000;
    // Anonymous connections of one peer address: room for a client that
    // reconnects while its former connection has not yet timed out, and
    // for the clients behind one address translator that start together.
    static constexpr int kDefaultMaxAnonymousConnectionsPerAddress = 64;
    // How long a frame waits at most for input under way (frames other
    // connections began, which their peers may never finish): about as long
    // as a silent peer is waited for.
    static constexpr qint64 kDefaultInputWaitMillis = 30000;

    explicit TcpConnectionPool(QObject* parent);
    ~TcpConnectionPool() override;

    // For connections created from now on; 0 sets no deadline, no cap.
    void setAnonymousConnectionLimits(qint64 logInDeadlineMillis, int maxAnonymousConnectionsPerAddress);
    // For connections created from now on: the budget their unsent output
    // is charged to (by address, and by user once logged in); none, the
    // default, bounds nothing beyond each connection's own bound.
    void setOutputBudget(std::shared_ptr<OutputBudget> budget) { m_outputBudget = std::move(budget); }
    // For connections created from now on: how long a frame waits for room
    // while input under way holds it (TcpSocketWorker::setInputWaitLimit).
    void setInputWaitLimit(qint64 millis) { m_inputWaitLimitMillis = millis; }

    // Wraps the socket (which it takes over) in a new connection; null when
    // the peer's address holds its cap of anonymous connections (the socket
    // is closed then).
    TcpConnection* createConnection(QTcpSocket* tcpSocket);
    // Wraps a worker made on its socket-worker thread (not yet started), which
    // it takes over, in a new connection; null as above.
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
    // The connection no longer counts among its address's anonymous ones.
    void forgetAnonymous(const TcpConnection* connection);

    QHash<QByteArray, TcpConnection*> m_connectionsById;
    // Within one key the most recently bound connection comes first.
    QMultiHash<QByteArray, TcpConnection*> m_connectionsByUserSessionId;
    tcp_connection_impl::OutgoingMessageGate* m_gate;
    qint64 m_logInDeadlineMillis = kDefaultLogInDeadlineMillis;
    int m_maxAnonymousConnectionsPerAddress = kDefaultMaxAnonymousConnectionsPerAddress;
    // By peerAddressKey (an IPv6 client counts by its /64); only addresses
    // that hold anonymous connections have an entry.
    QHash<QString, int> m_anonymousCountByAddress;
    // Addresses whose refusal was logged since they last fell below the cap.
    QSet<QString> m_refusedAddresses;
    std::shared_ptr<OutputBudget> m_outputBudget;
    qint64 m_inputWaitLimitMillis = kDefaultInputWaitMillis;
};
