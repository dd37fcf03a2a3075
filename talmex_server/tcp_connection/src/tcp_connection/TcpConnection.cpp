#include "tcp_connection/TcpConnection.h"

#include "misc/DataLayerException.h"

#include "NetworkMessage.h"
#include "messages/AttachmentTransferMessages.h"
#include "misc/RandomUtil.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_connection_impl/OutgoingMessage.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"
#include "tcp_connection_impl/TcpSocketWorker.h"
#include "tcp_connection_impl/TcpSocketWorkerThread.h"
#include "tls_socket/SocketThreadMove.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace {

constexpr int kTcpConnectionIdLength = 16;

// What the answer to a message will take, where the message tells it
// before it is run; 0 when it is known only once made. A chunk is read
// whole into its answer.
qint64 expectedAnswerBytes(const client_server_protocol::NetworkMessage& message)
{
    using client_server_protocol::AttachmentChunkRequest;
    if (message.type() != client_server_protocol::NetworkMessageType::AttachmentChunkRequest)
        return 0;
    const qint64 length = static_cast<const AttachmentChunkRequest&>(message).dataChunkLength();
    return tcp_connection_impl::OutgoingMessage::kAnswerOverhead
        + std::clamp<qint64>(length, 0, AttachmentChunkRequest::DefaultDataChunkLength);
}

// Connections made outside a pool send through one gate of their own that
// holds nothing back.
tcp_connection_impl::OutgoingMessageGate* defaultOutgoingMessageGate()
{
    static auto* gate = new tcp_connection_impl::OutgoingMessageGate(QCoreApplication::instance());
    return gate;
}

} // namespace

TcpConnection::TcpConnection(tcp_connection_impl::TcpSocketWorker* worker, QObject* parent,
                             tcp_connection_impl::OutgoingMessageGate* gate)
    : QObject(parent)
    , m_id(RandomUtil::randomBytes(kTcpConnectionIdLength))
    , m_worker(worker)
    , m_peerAddress(worker->peerAddress())
    , m_gate(gate)
    , m_outputAccount(worker->outputAccount())
{
    static const int registered =
        qRegisterMetaType<std::shared_ptr<client_server_protocol::NetworkMessage>>();
    Q_UNUSED(registered);
    if (m_gate == nullptr) {
        if (const auto* pool = qobject_cast<TcpConnectionPool*>(parent))
            m_gate = pool->outgoingMessageGate();
        else
            m_gate = defaultOutgoingMessageGate();
    }
    // A worker made here still has to go to its thread.
    if (m_worker->thread() == thread())
        moveSocketToThread(m_worker, tcp_connection_impl::TcpSocketWorkerThreadList::instance()->randomThread());
    // Connected before the worker starts: its first message may be decoded
    // at once, on its thread, while this constructor still runs.
    connect(m_worker, &tcp_connection_impl::TcpSocketWorker::networkMessageCreated, this,
            &TcpConnection::onNetworkMessageCreated);
    connect(m_worker, &tcp_connection_impl::TcpSocketWorker::disconnectedFromHost, this,
            &TcpConnection::onDisconnectedFromHost);
    connect(m_worker, &tcp_connection_impl::TcpSocketWorker::inputEnded, this, &TcpConnection::onInputEnded);
    QMetaObject::invokeMethod(m_worker, &tcp_connection_impl::TcpSocketWorker::start, Qt::QueuedConnection);
    qDebug() << "TcpConnection created";
}

TcpConnection::~TcpConnection()
{
    // Those who follow the connection's end may touch the storage, which can
    // fail: a destructor must not throw.
    runLoggingDataLayerFailure("The end of a connection met a storage failure:",
                               [this] { Q_EMIT isAboutToBeDestroyed(this); });
    if (m_outputAccount != nullptr)
        m_outputAccount->cancelWait();
    // Messages already handed over (or still waiting for their commit) are
    // written before the worker and its socket go.
    m_gate->releaseWorker(m_worker);
    m_worker = nullptr;
    qDebug() << "TcpConnection destroyed";
}

void TcpConnection::setClientProtocolVersion(int clientProtocolVersion)
{
    m_clientProtocolVersion = clientProtocolVersion;
}

void TcpConnection::setUserSessionId(const QByteArray& userSessionId)
{
    if (userSessionId.isEmpty()) {
        qCritical() << "The userSessionId is empty.";
        return;
    }
    if (userSessionId == m_userSessionId) {
        qCritical() << "The userSessionId is already set to this value.";
        return;
    }
    if (!m_userSessionId.isEmpty()) {
        qCritical() << "Attempt to change an already set m_userSessionId.";
        return;
    }
    m_userSessionId = userSessionId;
    // Set before the log-in's answer is sent: what the client sends after
    // reading it is read with the full frame limit.
    m_worker->setLoggedIn();
    Q_EMIT userSessionIdSet(this);
}

PeerRecordLimiter* TcpConnection::peerRecordLimiter() const
{
    return m_worker->peerRecordLimiter();
}

qint64 TcpConnection::bufferedBytes() const
{
    qint64 bytes = 0;
    tcp_connection_impl::TcpSocketWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, &bytes] { bytes = worker->bufferedBytes(); }, Qt::BlockingQueuedConnection);
    return bytes;
}

void TcpConnection::abort()
{
    QMetaObject::invokeMethod(m_worker, &tcp_connection_impl::TcpSocketWorker::abort, Qt::QueuedConnection);
}

void TcpConnection::chargeOutputToUser(const QString& user)
{
    if (m_outputAccount != nullptr)
        m_outputAccount->setUser(user);
    if (m_worker != nullptr && m_worker->inputAccount() != nullptr)
        m_worker->inputAccount()->setUser(user);
}

std::shared_ptr<OutputBudget::Reservation> TcpConnection::reserveOutput(qint64 bytes)
{
    return m_outputAccount != nullptr ? m_outputAccount->reserve(bytes) : nullptr;
}

void TcpConnection::sendToClient(const client_server_protocol::NetworkMessage& networkMessage)
{
    sendToClientWithDeletion(networkMessage.clone());
}

void TcpConnection::sendToClientWithDeletion(client_server_protocol::NetworkMessage* networkMessage)
{
    if (networkMessage == nullptr)
        return;
    const qint64 countedBytes =
        m_outputAccount != nullptr ? tcp_connection_impl::OutgoingMessage::measure(*networkMessage) : 0;
    enqueue(std::make_shared<const tcp_connection_impl::OutgoingMessage>(networkMessage, countedBytes));
}

void TcpConnection::enqueue(const tcp_connection_impl::OutgoingMessagePtr& message)
{
    if (m_outputAccount != nullptr)
        m_outputAccount->addMade(message->countedBytes());
    m_gate->enqueue(m_worker, message);
}

void TcpConnection::onNetworkMessageCreated(const std::shared_ptr<client_server_protocol::NetworkMessage>& networkMessage)
{
    m_waitingMessages.append(networkMessage);
    // Behind those that wait for room, it waits too.
    if (!m_isWaitingForRoom)
        runWaitingMessages();
}

void TcpConnection::runWaitingMessages()
{
    if (m_isRunningWaitingMessages)
        return;
    const QPointer<TcpConnection> self(this);
    m_isRunningWaitingMessages = true;
    while (!m_waitingMessages.isEmpty() && m_worker != nullptr) {
        // A socket gone already (cut short after the peer's close) could
        // carry no answer: a request not answered is not run either, so the
        // client can tell which of its requests went through.
        const bool isRunning = !m_worker->isRunningStopped();
        if (isRunning && m_outputAccount != nullptr) {
            const qint64 expected = expectedAnswerBytes(*m_waitingMessages.first());
            const qint64 ownLimit = m_userSessionId.isEmpty()
                ? tcp_connection_impl::TcpSocketWorker::kMaxUnsentOutputBeforeLogIn
                : tcp_connection_impl::TcpSocketWorker::kMaxUnsentOutputAfterLogIn;
            if (!m_outputAccount->hasRoomFor(expected, ownLimit)) {
                m_worker->setAwaitingRoom(true);
                m_isWaitingForRoom = true;
                m_outputAccount->waitForRoom(expected, ownLimit, this, [this] {
                    m_isWaitingForRoom = false;
                    runWaitingMessages();
                });
                m_isRunningWaitingMessages = false;
                return;
            }
        }
        const std::shared_ptr<client_server_protocol::NetworkMessage> message = m_waitingMessages.takeFirst();
        if (isRunning)
            Q_EMIT this->networkMessage(*message, this);
        // The handling may have deleted the connection, and released its
        // worker with it: then nobody reads on.
        if (self == nullptr)
            return;
        if (m_worker != nullptr)
            m_worker->onMessageDelivered();
    }
    m_isRunningWaitingMessages = false;
    if (m_worker != nullptr)
        m_worker->setAwaitingRoom(false);
    handOverWhenAnswered();
}

void TcpConnection::onInputEnded()
{
    m_isInputEnded = true;
    // Cut short after the peer's close, the messages still waiting for room
    // are passed over now.
    passOverWhenStopped();
}

void TcpConnection::passOverWhenStopped()
{
    if (m_worker == nullptr || !m_worker->isRunningStopped()) {
        handOverWhenAnswered();
        return;
    }
    if (m_isWaitingForRoom) {
        m_isWaitingForRoom = false;
        m_outputAccount->cancelWait();
    }
    runWaitingMessages();
}

void TcpConnection::awaitAnswerFrom(QObject* answerer)
{
    ++m_awaitedAnswerCount;
    connect(answerer, &QObject::destroyed, this, &TcpConnection::onAnswererGone);
}

void TcpConnection::onAnswererGone()
{
    --m_awaitedAnswerCount;
    handOverWhenAnswered();
}

void TcpConnection::handOverWhenAnswered()
{
    // Every message the peer sent before its close has been handled and
    // every answer that came later has come; the answers are queued at the
    // gate, and the mark follows them.
    if (m_isInputEnded && m_awaitedAnswerCount == 0 && m_waitingMessages.isEmpty() && m_worker != nullptr) {
        m_isInputEnded = false;
        m_gate->enqueueHandOverMark(m_worker);
    }
}

int TcpConnection::undeliveredMessageCount() const
{
    return m_worker != nullptr ? m_worker->undeliveredMessageCount() : 0;
}

void TcpConnection::onDisconnectedFromHost()
{
    // What waits for room is not run: there is nobody to answer.
    passOverWhenStopped();
    Q_EMIT disconnectedFromHost(this);
}
