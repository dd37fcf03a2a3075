#include "tcp_connection/TcpConnection.h"

#include "misc/DataLayerException.h"

#include "NetworkMessage.h"
#include "misc/RandomUtil.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"
#include "tcp_connection_impl/TcpSocketWorker.h"
#include "tcp_connection_impl/TcpSocketWorkerThread.h"
#include "tls_socket/SocketThreadMove.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

namespace {

constexpr int kTcpConnectionIdLength = 16;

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
    tcp_connection_impl::TcpSocketWorker* worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, user] { worker->chargeOutputToUser(user); }, Qt::QueuedConnection);
}

void TcpConnection::sendToClient(const client_server_protocol::NetworkMessage& networkMessage)
{
    sendToClientWithDeletion(networkMessage.clone());
}

void TcpConnection::sendToClientWithDeletion(client_server_protocol::NetworkMessage* networkMessage)
{
    if (networkMessage == nullptr)
        return;
    m_gate->enqueue(m_worker, std::make_shared<const tcp_connection_impl::OutgoingMessage>(networkMessage));
}

void TcpConnection::onNetworkMessageCreated(const std::shared_ptr<client_server_protocol::NetworkMessage>& networkMessage)
{
    const QPointer<TcpConnection> self(this);
    // A socket gone already (cut short after the peer's close) could carry
    // no answer: a request not answered is not run either, so the client
    // can tell which of its requests went through.
    if (m_worker == nullptr || !m_worker->isRunningStopped())
        Q_EMIT this->networkMessage(*networkMessage, this);
    // The handling may have deleted the connection, and released its worker
    // with it: then nobody reads on.
    if (self != nullptr && m_worker != nullptr)
        m_worker->onMessageDelivered();
}

void TcpConnection::onInputEnded()
{
    m_isInputEnded = true;
    handOverWhenAnswered();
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
    if (m_isInputEnded && m_awaitedAnswerCount == 0 && m_worker != nullptr) {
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
    Q_EMIT disconnectedFromHost(this);
}
