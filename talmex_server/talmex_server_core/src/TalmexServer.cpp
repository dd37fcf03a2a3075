#include "TalmexServer.h"

#include "CallManager.h"
#include "CanUsersChangePasswordChangeWatcher.h"
#include "EngineEventHandler.h"
#include "IntercomSummaryManager.h"
#include "LoginThrottle.h"
#include "NetworkMessage.h"
#include "PresenceStatusManager.h"
#include "SslCertificateManager.h"
#include "TalmexServerHealthProbe.h"
#include "TcpConnectionFinder.h"
#include "TcpSocketReceiver.h"
#include "UdpDatagramProcessor.h"
#include "UdpDatagramProcessorHandler.h"
#include "UserSessionInfoWatcher.h"
#include "UsersIntercomPermissionsChangeWatcher.h"
#include "attachment_file_storage/AttachmentFileStorage.h"
#include "directory/DirectoryServerSynchronizer.h"
#include "engine/Engine.h"
#include "misc/OutputBudget.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "prime/HostPort.h"
#include "push_notification_sender/PushNotificationSender.h"
#include "push_notification_sender/PushNotificationSettings.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "session/UserSessionPreserver.h"
#include "ssl_certificate/SslCertificate.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_connection_impl/OutgoingMessageGate.h"
#include "tcp_listener/TcpListener.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QMetaMethod>
#include <QMetaType>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

std::unique_ptr<PushNotificationSettings> g_pushNotificationSettingsForTests;

} // namespace

void TalmexServer::setPushNotificationSettingsForTests(const PushNotificationSettings* settings)
{
    g_pushNotificationSettingsForTests =
        settings ? std::make_unique<PushNotificationSettings>(*settings) : nullptr;
}

TalmexServer::TalmexServer(const TalmexServerConfig& config, Engine* engine, QObject* parent)
    : QObject(parent)
    , m_config(config)
    , m_startUtcMillis(QDateTime::currentMSecsSinceEpoch())
    , m_engine(engine)
    , m_loginThrottle(std::make_unique<LoginThrottle>())
    , m_socketHandOverTarget(std::make_shared<TcpSocketHandOverTarget>(this))
    , m_unsortedConnectionCounts(std::make_shared<UnsortedConnectionCounts>(
          m_config.maxAnonymousConnectionsPerAddress() > 0
              // Summed wide: a cap near the largest int must not wrap round to
              // a negative one, which would mean no cap at all.
              ? int(std::min<qint64>(qint64(UnsortedConnectionCounts::kWebConnectionsPerAddress)
                                         + m_config.maxAnonymousConnectionsPerAddress(),
                                     std::numeric_limits<int>::max()))
              : 0))
{
    m_tcpConnectionPool = new TcpConnectionPool(this);
    m_tcpConnectionPool->setAnonymousConnectionLimits(m_config.logInDeadlineMillis(),
                                                      m_config.maxAnonymousConnectionsPerAddress());
    if (m_config.maxUnsentOutputPerUser() > 0 || m_config.maxUnsentOutputPerAddress() > 0)
        m_outputBudget = std::make_shared<OutputBudget>(m_config.maxUnsentOutputPerUser(),
                                                        m_config.maxUnsentOutputPerAddress());
    m_tcpConnectionPool->setOutputBudget(m_outputBudget);
    m_tcpConnectionPool->setInputWaitLimit(m_config.inputWaitMillis());
    // Messages to clients leave only once the writes they report are
    // committed.
    tcp_connection_impl::OutgoingMessageGate* gate = m_tcpConnectionPool->outgoingMessageGate();
    gate->setUncommittedWritesProbe([engine] { return engine->hasUncommittedWrites(); });
    gate->setWriteFreeFailureProbe([engine] { return engine->isCommitFailureWithoutWrites(); });
    connect(engine, &Engine::transactionCommitted, gate, &tcp_connection_impl::OutgoingMessageGate::onWritesCommitted);
    connect(engine, &Engine::transactionCommitFailed, gate,
            &tcp_connection_impl::OutgoingMessageGate::onWritesCommitFailed);

    m_userSessionPool = new UserSessionPool(this);

    m_presenceStatusManager = new PresenceStatusManager(this);
    m_intercomSummaryManager = new IntercomSummaryManager(this);

    m_callManager = new CallManager(this);

    PushNotificationSettings pushSettings;
    pushSettings.m_pushTokenServiceBaseUrl = m_config.pushTokenServiceUrl();
    m_pushNotificationSender = PushNotificationSender::create(
        engine, this, g_pushNotificationSettingsForTests ? *g_pushNotificationSettingsForTests : pushSettings);
    m_healthProbe = new TalmexServerHealthProbe(engine, m_config.attachmentsDir(), this);
    m_sslCertificateManager = new SslCertificateManager(engine, this);

    qRegisterMetaType<QSharedPointer<client_server_protocol::NetworkMessage>>();

    new UserSessionInfoWatcher(this);
    new UserSessionPreserver(this);
    new EngineEventHandler(this);
    new UsersIntercomPermissionsChangeWatcher(this);
    new CanUsersChangePasswordChangeWatcher(this);

    m_udpDatagramProcessor = new UdpDatagramProcessor(this);
    new UdpDatagramProcessorHandler(m_udpDatagramProcessor, this);

    new DirectoryServerSynchronizer(engine, this);
    // The attachment store follows the engine's deletions from the start.
    AttachmentFileStorage::instance(this);

    connect(m_tcpConnectionPool, &TcpConnectionPool::networkMessage, this, &TalmexServer::onNetworkMessage);
    // A logged-in connection's unsent answers count for its user too.
    connect(m_tcpConnectionPool, &TcpConnectionPool::userSessionIdSet, this, [this](TcpConnection* connection) {
        if (const UserSession* session = m_userSessionPool->findByUserSessionId(connection->userSessionId()))
            connection->chargeOutputToUser(OutputBudget::userName(session->userId()));
    });
    connect(m_sslCertificateManager, &SslCertificateManager::changed, this, &TalmexServer::onSslCertificateChanged);
    connect(m_userSessionPool, &UserSessionPool::userSessionUdpCryptKeyChanged, this,
            &TalmexServer::onUserSessionUdpCryptKeyChanged);
}

void TalmexServer::sendToClientsOfRoom(qint64 roomId, const client_server_protocol::NetworkMessage& message)
{
    TcpConnectionFinder(this).allByRoomId(roomId).sendToClients(message);
}

TalmexServer::~TalmexServer()
{
    // Sockets still in detection on the socket-worker threads are dropped.
    m_socketHandOverTarget->detach();
    // Every session, with its connections, ends while the managers still exist.
    delete m_userSessionPool;
    m_userSessionPool = nullptr;
    delete m_tcpConnectionPool;
    m_tcpConnectionPool = nullptr;
}

HostPort TalmexServer::listenHostPort() const
{
    if (m_tcpListener == nullptr)
        return HostPort();
    return HostPort(m_tcpListener->serverAddress().toString(), m_tcpListener->serverPort());
}

void TalmexServer::handOverHttpSocket(QTcpSocket* tcpSocket)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&TalmexServer::httpRequest))) {
        // Nobody serves HTTP yet: the socket would be nobody's.
        tcpSocket->deleteLater();
        return;
    }
    Q_EMIT httpRequest(tcpSocket);
}

bool TalmexServer::restartTcpUdpListeners()
{
    m_isListenerRestartScheduled = false;
    HostPort hostPort = m_config.listenHostPort();
    if (m_tcpListener != nullptr) {
        // The same port again, also when the configuration asked for port 0.
        hostPort = listenHostPort();
        delete m_tcpListener;
        m_tcpListener = nullptr;
    }
    const SslCertificate& certificate = m_sslCertificateManager->sslCertificate();
    // The TLS handshake and protocol detection of each accepted socket run
    // on a socket-worker thread, which hands the socket back.
    m_tcpListener = new TcpSocketWorkerListener(hostPort, certificate.certificate(), certificate.privateKey(),
                                                m_socketHandOverTarget, m_unsortedConnectionCounts, this);
    if (!m_tcpListener->isListening())
        return false;
    m_tcpListener->setPeerCloseAnswerTimeout(m_config.peerCloseAnswerTimeoutMillis());
    // Intercom audio arrives on the same address and port number as the
    // clients' connections.
    m_udpDatagramProcessor->restartUdpListener(m_tcpListener->serverPort(), m_tcpListener->serverAddress());
    return true;
}

void TalmexServer::onSslCertificateChanged()
{
    // The change arrives inside the engine call that stored the new TLS
    // options: the listener is replaced on a later pass, once those writes
    // are committed (or failed to commit).
    if (m_isListenerRestartScheduled)
        return;
    m_isListenerRestartScheduled = true;
    m_engine->runAfterCommit(this, [this] {
        QTimer::singleShot(0, Qt::PreciseTimer, this, [this] {
            // Before the first start nothing listens yet: that start takes
            // the new certificate anyway.
            // A server that can no longer listen ends in order.
            if (m_tcpListener != nullptr && !restartTcpUdpListeners()) {
                qCritical() << "The server stops: it cannot listen again after the change of its certificate.";
                QCoreApplication::exit(1);
            }
            m_isListenerRestartScheduled = false;
        });
    });
}

void TalmexServer::onNetworkMessage(const client_server_protocol::NetworkMessage& networkMessage,
                                    TcpConnection* connection)
{
    Q_EMIT this->networkMessage(networkMessage, connection);
}

void TalmexServer::onUserSessionUdpCryptKeyChanged(UserSession* session)
{
    const TcpConnectionList connections = m_tcpConnectionPool->allByUserSessionId(session->userSessionId());
    if (connections.isEmpty())
        return;
    connections.first()->sendToClient(client_server_protocol::UdpCryptKeyChangedEvent(session->udpCryptKey()));
}
