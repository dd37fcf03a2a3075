/*
 * Starts a real TalmexServer on a loopback port with a fresh test database for each test, feeds
 * its decoded network messages into a NetworkMessageProcessor, and hands out TLS test clients
 * connected to it. SetUp installs test-only hooks for the self-signed certificate and the push
 * settings before the server is built, and TearDown removes them only after the server and the
 * database are gone. Every TcpConnection the server's pool creates is recorded in m_connections,
 * which lets connectClientFrom hand back the server side of the connection a client just opened.
 * passEventLoop runs between steps so that queued signals and deferred deletions finish before the
 * next step depends on them.
 */
#include "ProcessorServerFixture.h"

#include "NetworkMessageProcessor.h"
#include "SslCertificateManager.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "TestUtil.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "TestCertificates.h"
#include "prime/HostPort.h"
#include "push_notification_sender/PushNotificationSettings.h"
#include "ssl_certificate/SslCertificate.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QUrl>

namespace csp = client_server_protocol;

namespace {

// One P-256 certificate for the whole run, made with the openssl command: a
// new self-signed RSA-4096 certificate per server would cost seconds.
SslCertificate processorTestCertificate(QStringList*)
{
    // The directory is static so it, and the certificate files inside it, stay on disk until the
    // process exits, not only until this call returns.
    static QTemporaryDir dir;
    // The lambda runs once, on the first call, and every later call returns the same certificate.
    // If making it fails, the default SslCertificate is kept and never retried.
    static const SslCertificate certificate = [] {
        QString certificatePath;
        QString keyPath;
        if (!test_support::makeSelfSignedCertificate(dir.path(), QStringLiteral("127.0.0.1"), &certificatePath, &keyPath))
            return SslCertificate();
        QFile certificateFile(certificatePath);
        QFile keyFile(keyPath);
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return SslCertificate();
        // The key is read as an elliptic-curve key, to match the P-256 certificate described
        // above.
        return SslCertificate(QSslCertificate(certificateFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Ec));
    }();
    return certificate;
}

} // namespace

// Every push service points at port 1 on the loopback address, so any push the server tries never
// leaves the machine.
PushNotificationSettings ProcessorServerFixture::pushNotificationSettings() const
{
    // Push services point back to a closed port of the machine.
    return PushNotificationSettings::withAllServicesAt(QUrl(QStringLiteral("https://127.0.0.1:1")));
}

void ProcessorServerFixture::SetUp()
{
    // Both hooks have to be installed before TalmexServer is constructed below, because that is
    // when the server reads them.
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(&processorTestCertificate);
    const PushNotificationSettings push = pushNotificationSettings();
    TalmexServer::setPushNotificationSettingsForTests(&push);
    // Decoded messages cross from the socket workers to the main thread as
    // pointers.
    qRegisterMetaType<csp::NetworkMessage*>();
    // Each test gets a new database, and the attachments directory is placed beside its file.
    m_db = std::make_unique<ProcessorTestDatabase>();
    const QFileInfo databaseFile(m_db->databaseFilePathName());
    // Port 0 lets the operating system choose a free port; the real port is read back once the
    // listeners start.
    TalmexServerConfig config(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                              databaseFile.dir().filePath(QStringLiteral("attachments")), 1800, 604800);
    configureServer(&config);
    // The server has no parent and is deleted in TearDown. The processor takes the server as its
    // parent, so it is deleted along with the server.
    m_server = new TalmexServer(config, m_db->engine(), nullptr);
    m_processor = new NetworkMessageProcessor(m_server, m_server);
    QObject::connect(m_server, &TalmexServer::networkMessage, m_processor, &NetworkMessageProcessor::onNetworkMessage);
    // The connection is recorded as soon as the pool creates it; connectClientFrom compares the
    // count before and after a handshake.
    QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::connectionCreated, m_server,
                     [this](TcpConnection* connection) { m_connections.append(connection); });
    // Lets queued events from construction run before the listeners are started.
    passEventLoop();
    m_server->restartTcpUdpListeners();
    m_port = m_server->listenHostPort().port();
    // ASSERT_NE stops the test here if the server got no listening port, so no client ever tries
    // port 0.
    ASSERT_NE(m_port, 0);
}

// The order matters: clients close their sockets first, then the server is deleted and the loop is
// pumped so deferred deletions finish, and only then are the database and the test hooks removed.
void ProcessorServerFixture::TearDown()
{
    m_clients.clear();
    delete m_server;
    m_server = nullptr;
    passEventLoop();
    m_db.reset();
    passEventLoop();
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(nullptr);
    TalmexServer::setPushNotificationSettingsForTests(nullptr);
}

// Opens a TLS connection without sending a handshake. A failed encryption is recorded with EXPECT,
// and the client is still returned to the caller.
ProcessorTestClient* ProcessorServerFixture::connectSilentClient(const QString& localAddress)
{
    m_clients.push_back(std::make_unique<ProcessorTestClient>(m_port, localAddress));
    ProcessorTestClient* client = m_clients.back().get();
    EXPECT_TRUE(client->waitForEncrypted());
    return client;
}

ProcessorTestClient* ProcessorServerFixture::connectClient(TcpConnection** connection)
{
    return connectClientFrom(QString(), connection);
}

ProcessorTestClient* ProcessorServerFixture::connectClientFrom(const QString& localAddress)
{
    return connectClientFrom(localAddress, nullptr);
}

// The server creates the TcpConnection when the handshake arrives, so the count is taken before
// the handshake and the newest entry is handed out after it. If no connection was added,
// *connection is set to null.
ProcessorTestClient* ProcessorServerFixture::connectClientFrom(const QString& localAddress, TcpConnection** connection)
{
    const qsizetype connectionCount = m_connections.size();
    ProcessorTestClient* client = connectSilentClient(localAddress);
    const auto response =
        client->ask<csp::HandshakeResponse>(csp::HandshakeRequest(1, 21, HostPort(), QList<qint16>()));
    EXPECT_TRUE(response);
    // The server made the connection when the handshake arrived.
    EXPECT_EQ(m_connections.size(), connectionCount + 1);
    if (connection != nullptr)
        *connection = m_connections.size() > connectionCount ? m_connections.last().data() : nullptr;
    return client;
}

// Sends LoginRequest with request id 2, the user's name and the shared test password. It returns
// the session id, or an empty QByteArray when no LoginResponse arrived.
QByteArray ProcessorServerFixture::logIn(ProcessorTestClient* client, qint64 userId)
{
    const auto response = client->ask<csp::LoginResponse>(csp::LoginRequest(
        2, userName(userId), QString::fromLatin1(test_db::kPassword), ClientType::LinuxDesktop, QString(), false));
    EXPECT_TRUE(response);
    if (!response)
        return QByteArray();
    EXPECT_EQ(response->status(), LoginResponseStatus::Success);
    return response->userSessionId();
}

// The first pass runs pending events. Sending DeferredDelete then runs deleteLater deletions, and
// the last pass handles whatever those deletions posted.
void ProcessorServerFixture::passEventLoop()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
