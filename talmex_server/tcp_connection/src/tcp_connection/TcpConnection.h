#pragma once

#include "misc/OutputBudget.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

class PeerRecordLimiter;

namespace client_server_protocol {
class NetworkMessage;
}

namespace tcp_connection_impl {
class OutgoingMessage;
class OutgoingMessageGate;
class TcpSocketWorker;
} // namespace tcp_connection_impl

// One binary-protocol client connection as the main thread sees it: its id,
// the protocol version the client announced, the user session it is bound
// to, and the way to send messages to the client. The socket lives on a
// socket-worker thread with the connection's worker, which reads, decodes,
// encodes and writes; messages handed to one connection leave in the order
// they were handed over. With an output budget, what is sent to this
// connection alone (answers, copies) counts from the moment it is handed
// over, what goes to many (TcpConnectionList::sendToClients) once the worker
// holds it, and a decoded message is run only once there is room for its
// answer, the room reserved for answers still being made included (see
// OutputBudget): until then it waits, with those behind it, and the worker
// reads no further. Main thread only.
class TcpConnection : public QObject {
    Q_OBJECT
public:
    using NetworkMessage = client_server_protocol::NetworkMessage;

    // Takes over a worker that has not been started, with its socket: one
    // made on a socket-worker thread once the socket spoke the binary
    // protocol, or one made here (it moves to such a thread). Messages go
    // through the gate (the pool's, when the parent is a pool and no gate is
    // given), which holds the messages of a pass that wrote until the writes
    // are committed.
    TcpConnection(tcp_connection_impl::TcpSocketWorker* worker, QObject* parent,
                  tcp_connection_impl::OutgoingMessageGate* gate = nullptr);
    ~TcpConnection() override;

    // 16 random bytes.
    const QByteArray& id() const { return m_id; }
    // -1 until the handshake handler sets the version the client announced.
    int clientProtocolVersion() const { return m_clientProtocolVersion; }
    void setClientProtocolVersion(int clientProtocolVersion);
    // Empty until log-in; set once.
    const QByteArray& userSessionId() const { return m_userSessionId; }
    void setUserSessionId(const QByteArray& userSessionId);
    const QHostAddress& peerAddress() const { return m_peerAddress; }
    // Cuts and aggregates records about what this connection's peer sent
    // (PeerRecordLimiter::Scope around the code that logs them).
    PeerRecordLimiter* peerRecordLimiter() const;

    // Decoded messages on their way to the main thread; reading pauses at
    // TcpSocketWorker::kMaxUndeliveredMessages.
    int undeliveredMessageCount() const;
    // The room the connection's buffers take up (its worker's and its
    // socket's), asked of the worker's thread and waited for.
    qint64 bufferedBytes() const;
    // Drops the socket at once (worker thread); the connection then ends
    // through its disconnection like any other.
    void abort();
    // What waits unsent for the client, and what the client sent that is
    // held, count against the user's bounds in the budget too from now on
    // (the user named as in the log).
    void chargeOutputToUser(const QString& user);
    // Room for an answer of up to bytes that is made after its message was
    // handled (on a thread pool): it counts against the output budget of
    // the connection's user and address from now until the reservation is
    // let go, whatever becomes of the connection meanwhile, and the
    // messages behind it wait while the budget has no room (see
    // OutputBudget::Reservation). Null without a budget, or once the
    // connection has gone.
    std::shared_ptr<OutputBudget::Reservation> reserveOutput(qint64 bytes);
    // An answer that comes after its message was handled (a request whose
    // handler answers later): after the peer's close the connection ends only
    // once the answerer has gone, its answer sent. The answerer's
    // destruction ends the wait.
    void awaitAnswerFrom(QObject* answerer);

Q_SIGNALS:
    void userSessionIdSet(TcpConnection* signalSender);
    // Each decoded message, synchronously on the main thread; the message is
    // deleted right after the emission returns, so a receiver clones what it
    // keeps.
    void networkMessage(const client_server_protocol::NetworkMessage& networkMessage, TcpConnection* signalSender);
    void disconnectedFromHost(TcpConnection* signalSender);
    // First step of the destructor, while the connection is still whole.
    void isAboutToBeDestroyed(TcpConnection* connection);

public Q_SLOTS:
    // Sends a copy; the message stays the caller's.
    void sendToClient(const client_server_protocol::NetworkMessage& networkMessage);
    // Takes ownership of the heap message and sends it without copying.
    void sendToClientWithDeletion(client_server_protocol::NetworkMessage* networkMessage);

private Q_SLOTS:
    void onNetworkMessageCreated(const std::shared_ptr<client_server_protocol::NetworkMessage>& networkMessage);
    void onDisconnectedFromHost();
    void onInputEnded();
    void onAnswererGone();

private:
    void handOverWhenAnswered();
    // Runs the decoded messages in order while the output budget has room
    // for their answers; waits for room at the first that does not fit.
    void runWaitingMessages();
    // Once the worker has stopped running messages: passes over those that
    // wait (they are not run).
    void passOverWhenStopped();
    // Counts the message against the output budget and hands it to the gate.
    void enqueue(const std::shared_ptr<const tcp_connection_impl::OutgoingMessage>& message);

    friend class TcpConnectionList;

    tcp_connection_impl::TcpSocketWorker* worker() const { return m_worker; }
    tcp_connection_impl::OutgoingMessageGate* gate() const { return m_gate; }

    QByteArray m_id;
    int m_clientProtocolVersion = -1;
    QByteArray m_userSessionId;
    tcp_connection_impl::TcpSocketWorker* m_worker = nullptr;
    QHostAddress m_peerAddress;
    tcp_connection_impl::OutgoingMessageGate* m_gate = nullptr;
    // Answerers (see awaitAnswerFrom) still to answer.
    int m_awaitedAnswerCount = 0;
    // The worker has handed over every message before the peer's close.
    bool m_isInputEnded = false;
    // The connection's share of the output budget (the worker's), or null.
    std::shared_ptr<OutputBudget::Account> m_outputAccount;
    // Decoded and not run yet, in order.
    QList<std::shared_ptr<client_server_protocol::NetworkMessage>> m_waitingMessages;
    bool m_isRunningWaitingMessages = false;
    // The first waiting message waits for room; the account wakes it.
    bool m_isWaitingForRoom = false;
};
