/*
 * Prepares a database with three users, starts the server binary on a loopback port, and gives
 * each test clients that connect, shake hands and log in. SetUp writes the users through a
 * temporary engine that is deleted before the server starts on the same storage folder. newClient
 * keeps retrying until the server accepts, and TearDown terminates the server and prints the end
 * of its log when the test failed.
 */
#include "EndToEndServerFixture.h"

#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "prime/HostPort.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

#include <iostream>

namespace talmex_server_app_test {

namespace csp = client_server_protocol;

namespace {
// How long a client waits for the server to accept its first connection.
constexpr qint64 kServerStartMillis = 60000;
} // namespace

quint16 freeLoopbackPort()
{
    // Listening on port 0 lets the kernel pick a free TCP port; the probe closes when it goes out
    // of scope, leaving the port for the server.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Passwords are the name followed by "-password", so bob's is "bob-password"; prepare then runs on
// the same engine before it is deleted.
void createEndToEndUsers(const QString& storageDir, const std::function<void(Engine*)>& prepare)
{
    QDir().mkpath(storageDir);
    auto* engine = new engine_impl::EngineImpl(
        new storage_impl::StorageImpl(storageDir + QStringLiteral("/talmex_server_database_v9.db")), nullptr);
    for (const auto& [userId, name] : {std::pair{kAlice, "alice"}, std::pair{kBob, "bob"}, std::pair{kCarol, "carol"}}) {
        engine->userEngine()->createUser(User(userId, QString::fromLatin1(name),
                                              User::hashPassword(QString::fromLatin1(name) + "-password"),
                                              UserStatus::Active, false, UserProperties(), 1, 1));
    }
    prepare(engine);
    delete engine;
}

void EndToEndServerTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // This storage folder must be the same one passed to the server below.
    createEndToEndUsers(m_dir.filePath(QStringLiteral("storage")), [this](Engine* engine) { prepareStorage(engine); });
    m_port = freeLoopbackPort();
    m_server.start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                    QStringLiteral("--storage-dir"), m_dir.filePath(QStringLiteral("storage"))});
}

void EndToEndServerTest::TearDown()
{
    // terminate returns the server's exit code, and any value other than 0 fails the test.
    const int exitCode = m_server.terminate();
    EXPECT_EQ(exitCode, 0);
    // The server's log tells where a failed step went wrong.
    if (HasFailure())
        std::cerr << m_server.output().right(20000).toStdString() << std::endl;
}

std::unique_ptr<BinaryProtocolClient> EndToEndServerTest::newClient()
{
    auto client = std::make_unique<BinaryProtocolClient>(m_port);
    bool isConnected = false;
    // The server may still be starting: making its TLS certificate takes
    // seconds on a loaded machine.
    QElapsedTimer sinceFirstAttempt;
    sinceFirstAttempt.start();
    while (!isConnected && sinceFirstAttempt.elapsed() < kServerStartMillis) {
        // Each attempt starts a new client: up to 2 s to connect, then a 100 ms pause, until 60 s
        // have passed since the first attempt.
        client = std::make_unique<BinaryProtocolClient>(m_port);
        isConnected = client->connectToServer(2000);
        if (!isConnected)
            QThread::msleep(100);
    }
    EXPECT_TRUE(isConnected) << m_server.output().toStdString();
    // A null response or a response error fails the test, but the client is still returned.
    const auto handshake = client->exchange<csp::HandshakeResponse>(
        csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                              HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()));
    EXPECT_FALSE(handshake.isNull());
    if (handshake) {
        EXPECT_EQ(handshake->error(), csp::ResponseError()) << handshake->toString().toStdString();
    }
    return client;
}

QSharedPointer<csp::LoginResponse> EndToEndServerTest::logIn(BinaryProtocolClient& client, const QString& userName,
                                                             const QString& password)
{
    // The response is returned without any check, so callers test its status themselves.
    return client.exchange<csp::LoginResponse>(csp::LoginRequest(csp::Request::nextRequestId(), userName, password,
                                                                 ClientType::LinuxDesktop, QString(), false));
}

} // namespace talmex_server_app_test
