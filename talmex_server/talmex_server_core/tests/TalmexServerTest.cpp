/*
 * Runs a real TalmexServer over a fresh database in a temporary folder on a loopback port, and
 * drives it with real peers: TestClient sockets, raw POSIX sockets, a client thread, curl and a
 * helper child process. The tests check how the first bytes of a new connection send it either to
 * the web side (the httpRequest signal) or into the connection pool (the networkMessage signal),
 * how silent or unsorted peers are dropped or capped per address, and that TLS handshakes run off
 * the main thread. They also check that a certificate change restarts the listener only after the
 * commit, and that an answer is sent only once its write is committed. SetUp installs the test
 * certificate factory and push settings before building the server, and TearDown deletes the
 * server before the engine and then removes both hooks.
 */
#include "SslCertificateManager.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "TcpSocketReceiver.h"

#include "TestCertificates.h"
#include "TestUtil.h"
#include "TlsTestClient.h"
#include "engine/LocalDataItemEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine_impl/EngineImpl.h"
#include "local_data/LocalDataItem.h"
#include "local_data/LocalDataItemDataType.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "options/ServerSslOptions.h"
#include "prime/HostPort.h"
#include "push_notification_sender/PushNotificationSettings.h"
#include "serialization/DataFrame.h"
#include "ssl_certificate/SslCertificate.h"
#include "storage_impl/StorageImpl.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "tcp_listener/TcpListener.h"
#include "tcp_connection_impl/TcpSocketWorkerThread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using client_server_protocol::PingRequest;
using connection_test::TestClient;

namespace {

// The QStringList argument is ignored, so every call gives the same pre-made certificate and key
// from connection_test.
SslCertificate serverTestCertificate(QStringList*)
{
    const connection_test::TestCertificate& made = connection_test::testCertificate();
    return SslCertificate(made.certificate, made.privateKey);
}

// Serializes a PingRequest with the given request id and wraps it in a DataFrame, giving the bytes
// a binary client would send; distinct ids let a test tell its answers apart.
QByteArray pingFrame(qint32 requestId)
{
    return DataFrame(PingRequest(requestId, 1, 0).toByteArray(false)).toByteArray();
}

// A missing or unreadable file gives an empty array, so the failure shows up in a later comparison
// rather than here.
QByteArray readServerTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The condition never holds, so waitUntil spends the full millis. Tests use this to let the
// server's queued work run for a set time.
void pumpServerEvents(int millis)
{
    test_support::waitUntil([] { return false; }, millis);
}

// A plain TCP connection to the port that sends the first bytes of a TLS
// handshake record announced as 16 KiB, and nothing more; -1 on failure.
int partialHandshakeConnection(quint16 port)
{
    // SOCK_CLOEXEC keeps the descriptor out of child processes that other tests start, such as
    // curl or the commit helper.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (descriptor < 0 || ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Only a descriptor that was actually opened is closed; a failed socket() call gives -1
        // straight away.
        if (descriptor >= 0)
            ::close(descriptor);
        return -1;
    }
    // The five-byte header announces a body of 0x4000 = 16384 bytes, but only 100 follow. The
    // server's TLS layer therefore waits for the other 16284 bytes, and the handshake never
    // finishes.
    QByteArray record("\x16\x03\x01\x40\x00", 5);
    record.append(QByteArray(100, '\x01'));
    ::send(descriptor, record.constData(), size_t(record.size()), MSG_NOSIGNAL);
    return descriptor;
}

// Whether the server closed or reset the connection (looked at without waiting).
bool isClosedByServer(int descriptor)
{
    char byte = 0;
    // MSG_PEEK with MSG_DONTWAIT neither consumes data nor blocks. A result of 0 means an orderly
    // close, and an error other than EAGAIN/EWOULDBLOCK (such as a reset) also counts as closed.
    // EAGAIN, or a byte being available, means the connection is still open.
    const ssize_t received = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Clients on a thread of their own, so that they go on while the test's
// thread (the server's main thread) is blocked: each connects in plain TCP
// first and starts its TLS handshake only when told.
class HandshakeClients : public QObject {
public:
    // The object moves to m_thread before that thread starts. The queued lambda then runs there,
    // and every socket, created with this object as parent, lives on that thread.
    HandshakeClients(quint16 port, int count)
    {
        moveToThread(&m_thread);
        m_thread.start();
        // No connection type is given and the object lives on another thread, so this call is
        // queued and returns at once.
        QMetaObject::invokeMethod(this, [this, port, count] {
            for (int i = 0; i < count; ++i) {
                auto* socket = new QSslSocket(this);
                socket->setPeerVerifyMode(QSslSocket::VerifyNone);
                // The counters are atomics because the lambdas update them on the client thread
                // while the test thread reads them.
                connect(socket, &QSslSocket::connected, this, [this] { ++m_connected; });
                connect(socket, &QSslSocket::encrypted, this, [this] { ++m_encrypted; });
                socket->connectToHost(QStringLiteral("127.0.0.1"), port);
                m_sockets.append(socket);
            }
        });
    }
    // The sockets are deleted on their own thread. BlockingQueuedConnection waits for that before
    // the thread is told to quit, so no socket outlives its event loop.
    ~HandshakeClients() override
    {
        QMetaObject::invokeMethod(this, [this] { qDeleteAll(m_sockets); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    void startHandshakes()
    {
        // Queued to the client thread, so the handshakes go on even while the test thread is
        // blocked in a sleep loop.
        QMetaObject::invokeMethod(this, [this] {
            for (QSslSocket* socket : std::as_const(m_sockets))
                socket->startClientEncryption();
        });
    }
    void sendToAll(const QByteArray& bytes)
    {
        // The bytes are captured by value because the lambda runs later, on the client thread.
        QMetaObject::invokeMethod(this, [this, bytes] {
            for (QSslSocket* socket : std::as_const(m_sockets))
                socket->write(bytes);
        });
    }

    std::atomic<int> m_connected{0};
    std::atomic<int> m_encrypted{0};

private:
    QThread m_thread;
    QList<QSslSocket*> m_sockets;
};

// A server over a fresh database on 127.0.0.1 port 0, with a quick test
// certificate in place of the self-signed RSA one, and push services that
// point back to the machine.
class TalmexServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SslCertificateManager::setSelfSignedCertificateFactoryForTests(&serverTestCertificate);
        PushNotificationSettings push;
        push.m_apnsProductionBaseUrl = QUrl(QStringLiteral("https://127.0.0.1:1"));
        push.m_apnsSandboxBaseUrl = push.m_apnsProductionBaseUrl;
        push.m_fcmBaseUrl = push.m_apnsProductionBaseUrl;
        push.m_pushTokenServiceBaseUrl = push.m_apnsProductionBaseUrl;
        TalmexServer::setPushNotificationSettingsForTests(&push);
        m_engine = new engine_impl::EngineImpl(
            new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db"))), nullptr);
        m_server = new TalmexServer(TalmexServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                       m_dir.filePath(QStringLiteral("attachments")), 1800, 604800),
                                    m_engine, nullptr);
        // Both handlers use m_scope as their context. The message is cloned because only a
        // reference is passed in. QPointer entries become null once a connection is deleted.
        QObject::connect(m_server, &TalmexServer::networkMessage, &m_scope,
                         [this](const client_server_protocol::NetworkMessage& message, TcpConnection* connection) {
                             m_messages.append(std::shared_ptr<client_server_protocol::NetworkMessage>(message.clone()));
                             m_messageConnections.append(connection);
                         });
        QObject::connect(m_server, &TalmexServer::httpRequest, &m_scope, [this](QTcpSocket* socket) {
            // Reparenting to m_scope keeps each web socket alive for inspection and has it deleted
            // with the fixture.
            socket->setParent(&m_scope);
            m_httpSockets.append(socket);
        });
    }

    void TearDown() override
    {
        // The server is deleted before the engine it was built on. The hooks are then removed so
        // that other code gets the default factory and push settings.
        delete m_server;
        delete m_engine;
        SslCertificateManager::setSelfSignedCertificateFactoryForTests(nullptr);
        TalmexServer::setPushNotificationSettingsForTests(nullptr);
    }

    std::unique_ptr<TestClient> connectClient()
    {
        // EXPECT rather than ASSERT, so a failed connect is recorded and the client is still
        // returned.
        auto client = std::make_unique<TestClient>();
        EXPECT_TRUE(client->connectTo(m_server->listenHostPort().port()));
        return client;
    }

    QTemporaryDir m_dir;
    Engine* m_engine = nullptr;
    TalmexServer* m_server = nullptr;
    QObject m_scope;
    QList<std::shared_ptr<client_server_protocol::NetworkMessage>> m_messages;
    QList<QPointer<TcpConnection>> m_messageConnections;
    QList<QPointer<QTcpSocket>> m_httpSockets;
};

} // namespace

// Nothing listens until restartTcpUdpListeners is called. Port 0 in the config lets the first
// start pick a port, and a second restart keeps that port.
TEST_F(TalmexServerTest, NothingListensBeforeTheFirstStartAndARestartKeepsThePort)
{
    EXPECT_TRUE(m_server->listenHostPort().isNull());
    EXPECT_EQ(m_server->tcpListener(), nullptr);
    m_server->restartTcpUdpListeners();
    const HostPort first = m_server->listenHostPort();
    EXPECT_EQ(first.host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(first.port(), 0);
    m_server->restartTcpUdpListeners();
    EXPECT_EQ(m_server->listenHostPort().port(), first.port());
    EXPECT_NE(connectClient(), nullptr);
}

TEST_F(TalmexServerTest, FirstBytesDecideBetweenTheWebSideAndABinaryConnection)
{
    m_server->restartTcpUdpListeners();
    // Lowercase "get", "GEX" and "ZEZ" go to the binary side. Matching is therefore
    // case-sensitive, and bytes that leave every method name behind mean a binary connection.
    const struct {
        QByteArray firstBytes;
        bool isHttp;
    } cases[] = {
        {pingFrame(1), false},
        {"GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"OPTIONS * HTTP/1.1\r\n\r\n", true},
        {"PATCHWORK", true}, // only the prefix is compared
        {"get / HTTP/1.1\r\n\r\n", false},
        {"GEX", false},
        {"ZEZ", false},
    };
    std::vector<std::unique_ptr<TestClient>> clients;
    int connections = 0;
    int httpSockets = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstBytes.toStdString());
        clients.push_back(connectClient());
        clients.back()->sendRaw(c.firstBytes);
        (c.isHttp ? httpSockets : connections)++;
        // Waiting for exact totals after each client shows the new connection went to one side
        // only.
        ASSERT_TRUE(test_support::waitUntil([&] {
            return m_server->tcpConnectionPool()->count() == connections && m_httpSockets.size() == httpSockets;
        }));
        if (c.isHttp) {
            // The web side reads the request whole: nothing was consumed.
            QTcpSocket* socket = m_httpSockets.last();
            QByteArray bytes;
            // Reads are collected until at least as many bytes as were sent have arrived, since
            // they may come in several pieces.
            test_support::waitUntil([&] {
                bytes.append(socket->readAll());
                return bytes.size() >= c.firstBytes.size();
            });
            EXPECT_EQ(bytes, c.firstBytes);
        }
    }
    // The frame of the first client was decoded as a whole.
    ASSERT_TRUE(test_support::waitUntil([&] { return !m_messages.isEmpty(); }));
    EXPECT_EQ(m_messages[0]->type(), client_server_protocol::NetworkMessageType::PingRequest);
}

TEST_F(TalmexServerTest, SplitMethodNameWaitsForTheRest)
{
    m_server->restartTcpUdpListeners();
    std::unique_ptr<TestClient> client = connectClient();
    // "GE" could still become GET, so the server keeps waiting rather than choosing a side.
    client->sendRaw("GE");
    // Several re-sniff ticks later nothing is decided yet.
    pumpServerEvents(2500);
    EXPECT_EQ(m_server->tcpConnectionPool()->count(), 0);
    EXPECT_TRUE(m_httpSockets.isEmpty());
    client->sendRaw("T / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(test_support::waitUntil([&] { return m_httpSockets.size() == 1; }));
    QByteArray bytes;
    test_support::waitUntil([&] {
        bytes.append(m_httpSockets[0]->readAll());
        // "GET / HTTP/1.1\r\n\r\n" is 18 bytes: the first two sent plus the 16 that complete it.
        return bytes.size() >= 18;
    });
    EXPECT_EQ(bytes, QByteArray("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(m_server->tcpConnectionPool()->count(), 0);
}

TEST_F(TalmexServerTest, SilentPeersAreDroppedAfterTenSeconds)
{
    // Advancing 9000 ms keeps both peers under the ten-second limit. The further 1100 ms makes
    // 10100 ms and passes it. The pumps between steps let the server act on each step of the
    // clock.
    connection_test::FakeClock clock;
    m_server->restartTcpUdpListeners();
    std::unique_ptr<TestClient> silent = connectClient();
    // A strict prefix of a method name that is never completed waits no longer.
    std::unique_ptr<TestClient> hesitant = connectClient();
    // "PO" is a prefix of POST; the test shows a partial method name gets no extra time.
    hesitant->sendRaw("PO");
    pumpServerEvents(200);
    clock.advance(9000);
    pumpServerEvents(300);
    EXPECT_TRUE(silent->isConnected());
    EXPECT_TRUE(hesitant->isConnected());
    clock.advance(1100);
    EXPECT_TRUE(silent->waitForDisconnected());
    EXPECT_TRUE(hesitant->waitForDisconnected());
    EXPECT_EQ(m_server->tcpConnectionPool()->count(), 0);
    EXPECT_TRUE(m_httpSockets.isEmpty());
}

TEST_F(TalmexServerTest, HandshakesCompleteWhileTheMainThreadIsBlocked)
{
    m_server->restartTcpUdpListeners();
    constexpr int kClients = 8;
    // The clients connect in plain TCP from their own thread. The 300 ms pump lets the main thread
    // accept them, while no handshake has been started yet.
    HandshakeClients clients(m_server->listenHostPort().port(), kClients);
    ASSERT_TRUE(test_support::waitUntil([&] { return clients.m_connected == kClients; }));
    // The main thread accepts them; their handshakes cannot have started.
    pumpServerEvents(300);
    EXPECT_EQ(clients.m_encrypted, 0);

    // Blocked: no event of the main thread runs until every handshake is done.
    clients.startHandshakes();
    QElapsedTimer blocked;
    blocked.start();
    // The test thread sleeps without running events for up to 20 s. All eight handshakes finishing
    // here shows that they run on other threads.
    while (clients.m_encrypted < kClients && blocked.elapsed() < 20000)
        QThread::msleep(5);
    EXPECT_EQ(clients.m_encrypted, kClients);

    // Detection too runs there: the sockets come back as connections.
    clients.sendToAll(pingFrame(1));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_messages.size() == kClients; }));
    EXPECT_EQ(m_server->tcpConnectionPool()->count(), kClients);
}

// One address opens connections and leaves their TLS handshakes unfinished:
// it holds at most the web side's cap plus the binary side's cap of
// connections that have not logged in; the next one is reset at once, and a
// place comes back when one of them goes or is sorted.
TEST_F(TalmexServerTest, ConnectionsOfOneAddressBeforeTheirProtocolIsKnownAreCapped)
{
    // The fixture's server is replaced by one with a binary-side cap of 1. The cap checked here is
    // that 1 added to the web side's cap per address. Only networkMessage is connected again.
    delete m_server;
    TalmexServerConfig config(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                              m_dir.filePath(QStringLiteral("attachments")), 1800, 604800);
    config.setMaxAnonymousConnectionsPerAddress(1);
    m_server = new TalmexServer(config, m_engine, nullptr);
    QObject::connect(m_server, &TalmexServer::networkMessage, &m_scope,
                     [this](const client_server_protocol::NetworkMessage& message, TcpConnection*) {
                         m_messages.append(std::shared_ptr<client_server_protocol::NetworkMessage>(message.clone()));
                     });
    m_server->restartTcpUdpListeners();
    const quint16 port = m_server->listenHostPort().port();
    const UnsortedConnectionCounts& counts = m_server->unsortedConnectionCounts();
    const int cap = UnsortedConnectionCounts::kWebConnectionsPerAddress + 1;
    ASSERT_EQ(counts.maxPerAddress(), cap);
    const QString address = QStringLiteral("127.0.0.1");

    std::vector<int> held;
    for (int i = 0; i < cap; ++i) {
        held.push_back(partialHandshakeConnection(port));
        ASSERT_GE(held.back(), 0);
    }
    // Every held connection is stuck before its protocol is known, so each one stays in the count.
    ASSERT_TRUE(test_support::waitUntil([&] { return counts.count(address) == cap; })) << counts.count(address);
    const int extra = partialHandshakeConnection(port);
    // The extra connection either fails to connect or is closed by the server. The count stays at
    // cap, and none of the held connections is closed.
    EXPECT_TRUE(extra < 0 || test_support::waitUntil([&] { return isClosedByServer(extra); }));
    EXPECT_EQ(counts.count(address), cap);
    EXPECT_EQ(std::count_if(held.begin(), held.end(), isClosedByServer), 0);

    // One goes: its place comes back and is taken again.
    ::close(held.back());
    held.pop_back();
    ASSERT_TRUE(test_support::waitUntil([&] { return counts.count(address) == cap - 1; }));
    // A connection that shows its protocol leaves the count.
    std::unique_ptr<TestClient> client = connectClient();
    client->sendRaw(pingFrame(1));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_messages.size() == 1; }));
    EXPECT_TRUE(test_support::waitUntil([&] { return counts.count(address) == cap - 1; }));
    held.push_back(partialHandshakeConnection(port));
    ASSERT_TRUE(test_support::waitUntil([&] { return counts.count(address) == cap; }));
    pumpServerEvents(200);
    EXPECT_EQ(std::count_if(held.begin(), held.end(), isClosedByServer), 0);
    if (extra >= 0)
        ::close(extra);
    for (const int descriptor : held)
        ::close(descriptor);
    // All given back once the server dropped them.
    EXPECT_TRUE(test_support::waitUntil([&] { return counts.count(address) == 0; }));
}

TEST_F(TalmexServerTest, WebRequestFromCurlArrivesIntact)
{
    m_server->restartTcpUdpListeners();
    QByteArray request;
    QObject::connect(m_server, &TalmexServer::httpRequest, &m_scope, [&](QTcpSocket* socket) {
        // The handler is also called once directly. Bytes already buffered when the socket is
        // handed over may not raise readyRead again.
        auto answer = [&request, socket] {
            request.append(socket->readAll());
            if (!request.contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, answer);
        answer();
    });
    QProcess curl;
    // -k accepts the test's self-signed certificate. --max-time 20 bounds curl, and the 30 s wait
    // below is longer than that.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-k"), QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("20"),
                QStringLiteral("https://127.0.0.1:%1/probe?x=1").arg(m_server->listenHostPort().port())});
    ASSERT_TRUE(test_support::waitUntil([&] { return curl.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("ok"));
    EXPECT_TRUE(request.startsWith("GET /probe?x=1 HTTP/1.1\r\n")) << request.toStdString();
    EXPECT_TRUE(request.endsWith("\r\n\r\n"));
}

TEST_F(TalmexServerTest, CertificateChangeRestartsTheListenerAfterTheCommitAndConnectionsSurvive)
{
    m_server->restartTcpUdpListeners();
    const quint16 port = m_server->listenHostPort().port();
    std::unique_ptr<TestClient> early = connectClient();
    early->sendRaw(pingFrame(1));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_messages.size() == 1; }));

    QString certificatePath;
    QString keyPath;
    ASSERT_TRUE(test_support::makeSelfSignedCertificate(m_dir.path(), QStringLiteral("admin"), &certificatePath, &keyPath));
    const QByteArray adminCertificate = readServerTestFile(certificatePath);
    // The listener pointer taken now lets the test see when the server replaces it.
    const TcpListener* before = m_server->tcpListener();
    m_engine->serverPropertyEngine()->setServerSslOptions(ServerSslOptions(
        true, QString::fromUtf8(adminCertificate), QString::fromUtf8(readServerTestFile(keyPath)), QString()));
    // Not inside the engine call that stored the options.
    EXPECT_EQ(m_server->tcpListener(), before);
    ASSERT_TRUE(test_support::waitUntil([&] { return m_server->tcpListener() != before; }));
    // By the time the listener is replaced, the engine holds no uncommitted writes.
    EXPECT_FALSE(m_engine->hasUncommittedWrites());
    EXPECT_EQ(m_server->listenHostPort().port(), port);

    std::unique_ptr<TestClient> late = connectClient();
    // New connections get the admin certificate. The early connection keeps the old certificate
    // and goes on working on the same port.
    EXPECT_EQ(late->socket()->peerCertificate(), QSslCertificate(adminCertificate));
    EXPECT_EQ(early->socket()->peerCertificate(), connection_test::testCertificate().certificate);
    early->sendRaw(pingFrame(2));
    late->sendRaw(pingFrame(3));
    ASSERT_TRUE(test_support::waitUntil([&] { return m_messages.size() == 3; }));
    EXPECT_TRUE(early->isConnected());
}

// The child answers a ping after writing a record and then stalls its event
// loop; the test kills it the moment the answer arrives. Sent before its
// write is committed, the answer would arrive during the stall and the record
// would be lost.
TEST(TalmexServerCommitTest, AnswerArrivesOnlyOnceTheWriteItReportsIsCommitted)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("talmex_server_database_v9.db"));
    const connection_test::TestCertificate& certificate = connection_test::testCertificate();
    // All three rounds use the same database. Each surviving answer must leave one more committed
    // record, so after round n exactly n records are expected.
    for (qint32 requestId = 1; requestId <= 3; ++requestId) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(test_support::besideTestProgram(TALMEX_SERVER_COMMIT_HELPER),
                    {database, certificate.certificatePath, certificate.privateKeyPath});
        ASSERT_TRUE(child.waitForStarted());
        // The helper's first output line is its listening port; up to 60 s is allowed for it to
        // start.
        ASSERT_TRUE(test_support::waitUntil([&] { return child.canReadLine(); }, 60000));
        const quint16 port = quint16(child.readLine().trimmed().toUInt());
        ASSERT_NE(port, 0);

        TestClient client;
        ASSERT_TRUE(client.connectTo(port));
        client.sendRaw(pingFrame(requestId));
        ASSERT_TRUE(client.waitForFrames(1, 30000));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));

        // A fresh engine over the same file reads what the killed child left on disk.
        engine_impl::EngineImpl engine(new storage_impl::StorageImpl(database), nullptr);
        const QList<LocalDataItem> items = engine.localDataItemEngine()->getLocalDataItemsByDataType(
            LocalDataItemDataType::TextMessagesReadTimestamps, -1);
        EXPECT_EQ(items.size(), requestId) << "after answer " << requestId;
    }
}

// At the end of the process the socket-worker threads stop before the
// handshake threads, which then still deliver what was queued to them while
// the server (a child of the application object) still exists.
TEST_F(TalmexServerTest, BinarySocketDetectedAfterTheSocketWorkerThreadsStoppedIsDropped)
{
    // The "threadsafe" death-test style re-runs the test program for the child, so the child
    // starts with a clean set of threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m_server->restartTcpUdpListeners();
    // In the child, the socket-worker threads are stopped, a client pings, and the server gets 1 s
    // to act. std::_Exit skips destructors and exit handlers, so the result depends only on
    // whether the pool stayed empty.
    EXPECT_EXIT(
        {
            tcp_connection_impl::TcpSocketWorkerThreadList::instance()->stop();
            std::unique_ptr<TestClient> client = connectClient();
            client->sendRaw(pingFrame(1));
            pumpServerEvents(1000);
            std::_Exit(m_server->tcpConnectionPool()->count() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
