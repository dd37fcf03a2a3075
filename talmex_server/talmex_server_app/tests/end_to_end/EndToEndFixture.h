#pragma once

// The real server binary on a prepared database, started for each test on a
// free loopback port, and binary-protocol clients for it; shared by the end
// to end tests.
#include "BinaryProtocolClient.h"
#include "../ServerProcess.h"

#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace talmex_server_app_test {

namespace csp = client_server_protocol;

// The protocol version the server speaks.
constexpr qint32 kEndToEndProtocolVersion = 21;
constexpr qint64 kAlice = 1;
constexpr qint64 kBob = 2;
constexpr qint64 kCarol = 3; // in no room

inline quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Users made before the server starts, each with its own password; then
// whatever else the test puts in place.
inline void createEndToEndUsers(const QString& storageDir, const std::function<void(Engine*)>& prepare)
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

class MessengerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        createEndToEndUsers(m_dir.filePath(QStringLiteral("storage")), [this](Engine* engine) { prepareStorage(engine); });
        m_port = freeLoopbackPort();
        m_server.start(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                   QStringLiteral("--storage-dir"), m_dir.filePath(QStringLiteral("storage"))}
                       + extraArguments());
    }

    void TearDown() override
    {
        const int exitCode = m_server.terminate();
        EXPECT_EQ(exitCode, 0);
        // The server's log tells where a failed step went wrong.
        if (HasFailure())
            std::cerr << m_server.output().right(20000).toStdString() << std::endl;
    }

    // What a test puts in the database besides the users.
    virtual void prepareStorage(Engine*) {}
    // Command-line arguments besides the listen address and the storage.
    virtual QStringList extraArguments() const { return {}; }

    // A connected client that has shaken hands.
    std::unique_ptr<BinaryProtocolClient> newClient()
    {
        auto client = std::make_unique<BinaryProtocolClient>(m_port);
        bool isConnected = false;
        // The server may still be starting: making its first self-signed
        // certificate takes seconds, more so beside other servers starting.
        QElapsedTimer startWait;
        startWait.start();
        while (!isConnected && startWait.elapsed() < 90000) {
            client = std::make_unique<BinaryProtocolClient>(m_port);
            isConnected = client->connectToServer(2000);
            if (!isConnected)
                QThread::msleep(100);
        }
        EXPECT_TRUE(isConnected) << m_server.output().toStdString();
        const auto handshake = client->exchange<csp::HandshakeResponse>(
            csp::HandshakeRequest(csp::Request::nextRequestId(), kEndToEndProtocolVersion,
                                  HostPort(QStringLiteral("127.0.0.1"), m_port), QList<qint16>()));
        EXPECT_FALSE(handshake.isNull());
        if (handshake) {
            EXPECT_EQ(handshake->error(), csp::ResponseError()) << handshake->toString().toStdString();
        }
        return client;
    }

    QSharedPointer<csp::LoginResponse> logIn(BinaryProtocolClient& client, const QString& userName,
                                            const QString& password)
    {
        return client.exchange<csp::LoginResponse>(csp::LoginRequest(
            csp::Request::nextRequestId(), userName, password, ClientType::LinuxDesktop, QString(), false));
    }

    // Quits the server in order on SIGTERM and starts it again on the same
    // storage and port; newClient waits for it.
    void restartServer()
    {
        ASSERT_EQ(m_server.terminate(), 0) << m_server.output().toStdString();
        m_server.start(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                   QStringLiteral("--storage-dir"), m_dir.filePath(QStringLiteral("storage"))}
                       + extraArguments());
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    ServerProcess m_server{m_dir.filePath(QStringLiteral("xdg"))};
};

} // namespace talmex_server_app_test
