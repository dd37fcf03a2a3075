#pragma once

// The real server binary on a prepared database, in a temporary folder, with
// helpers that connect binary-protocol clients to it as desktop clients do.
// Shared by the end-to-end tests.

#include "BinaryProtocolClient.h"
#include "HttpAnswer.h"
#include "../ServerProcess.h"

#include "../ServerCertificate.h"
#include "ProcessStatus.h"
#include "TestTexts.h"

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessageProperties.h"
#include "user/User.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QThread>
#include <QTemporaryDir>
#include <QUdpSocket>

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
// An administrator some tests add in prepareStorage().
constexpr qint64 kDave = 4;
constexpr int kServerStartTimeoutMillis = 60000;

// A loopback port free for TCP and UDP (the server binds both) below the
// kernel's range of ephemeral ports: a port the kernel hands out for the
// outgoing connections of tests running beside this one could be taken
// between the probe and the server's bind, or between two runs of the server.
inline quint16 freeLoopbackPort()
{
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
        if (!bounds.isEmpty() && bounds.first().toInt() > 0)
            ephemeralLow = bounds.first().toInt();
    }
    const int low = ephemeralLow > 12000 ? 10000 : 1024;
    for (int attempt = 0; attempt < 200 && ephemeralLow > low; ++attempt) {
        const auto port = quint16(low + int(QRandomGenerator::global()->bounded(ephemeralLow - low)));
        QTcpServer tcp;
        QUdpSocket udp;
        if (tcp.listen(QHostAddress::LocalHost, port) && udp.bind(QHostAddress::LocalHost, port))
            return port;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

using test_support::isWholeHttpAnswer;

// Users made before the server starts, each with its own password, and the
// server's certificate; then whatever else the test puts in place.
inline void createEndToEndUsers(const QString& storageDir, const std::function<void(Engine*)>& prepare)
{
    QDir().mkpath(storageDir);
    auto* engine = new engine_impl::EngineImpl(
        new storage_impl::StorageImpl(storageDir + QStringLiteral("/talmex_server_database_v9.db")), nullptr);
    storeSharedServerCertificate(engine);
    for (const auto& [userId, name] : {std::pair{kAlice, "alice"}, std::pair{kBob, "bob"}, std::pair{kCarol, "carol"}}) {
        // Drawn from the engine, so that users created later get ids of their own.
        EXPECT_EQ(engine->userEngine()->nextUserId(), userId);
        engine->userEngine()->createUser(User(userId, QString::fromLatin1(name),
                                              User::hashPassword(QString::fromLatin1(name) + "-password"),
                                              UserStatus::Active, false, UserProperties(), 1, 1));
    }
    prepare(engine);
    delete engine;
}

// A public room "Pages" of alice and bob holding alice's plain messages of
// the lengths given, oldest first, each of one letter ('a', 'b', ...); its id.
inline qint64 createPagesRoom(Engine* engine, const QList<int>& messageLengths)
{
    const qint64 roomId = engine->roomEngine()->nextRoomId();
    engine->roomEngine()->createRoom(
        Room(roomId, RoomType::Public, QStringLiteral("Pages"), RoomProperties(), 1, 1),
        UserToRoomRelationSet({UserToRoomRelation(kAlice, roomId, UserToRoomRelationProperties()),
                               UserToRoomRelation(kBob, roomId, UserToRoomRelationProperties())}));
    for (qsizetype i = 0; i < messageLengths.size(); ++i) {
        engine->textMessageEngine()->createTextMessage(kAlice, roomId, 0, TextMessageType::Regular,
                                                       TextMarkupType::TextPlain,
                                                       QString(messageLengths.at(i), QLatin1Char('a' + i % 26)),
                                                       TextMessageProperties());
    }
    return roomId;
}

class MessengerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        createEndToEndUsers(storageDir(), [this](Engine* engine) { prepareStorage(engine); });
        prepareDatabaseFile(databasePath());
        // A busy machine may take the server seconds to start; clients
        // connect once it listens. A port that another program took after
        // the probe ends that run at once: the next run takes another.
        const QString listening = QStringLiteral("Successfully bound to 127.0.0.1:");
        const QString refused = QStringLiteral("Cannot listen on 127.0.0.1:");
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freeLoopbackPort();
            const qsizetype refusals = m_server.output().count(refused);
            m_server.startUnder(serverCommandPrefix(),
                                QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                            QStringLiteral("--storage-dir"), storageDir()}
                                    + extraArguments());
            ASSERT_TRUE(test_support::waitUntil(
                [&] { return m_server.output().contains(listening) || m_server.output().count(refused) > refusals; },
                120000))
                << m_server.output().toStdString();
            if (m_server.output().contains(listening))
                return;
            m_server.process().waitForFinished(30000);
        }
        FAIL() << "no free port found: " << m_server.output().toStdString();
    }

    void TearDown() override
    {
        if (!m_isServerStopped) {
            EXPECT_EQ(stopServer(), 0);
        }
        // The server's log tells where a failed step went wrong.
        if (HasFailure())
            std::cerr << m_server.output().right(20000).toStdString() << std::endl;
    }

    // What a test puts in the database besides the users.
    virtual void prepareStorage(Engine*) {}
    // Quits the server in order (once); its exit code.
    int stopServer()
    {
        m_isServerStopped = true;
        return m_server.terminate();
    }

    // Command-line arguments besides the listen address and the storage.
    virtual QStringList extraArguments() const { return {}; }

    // A command the server program runs under; none when empty.
    virtual QStringList serverCommandPrefix() const { return {}; }
    // The same for the database file itself, once the engine is gone.
    virtual void prepareDatabaseFile(const QString&) {}
    virtual QString storageDir() const { return m_dir.filePath(QStringLiteral("storage")); }
    QString databasePath() const { return storageDir() + QStringLiteral("/talmex_server_database_v9.db"); }

    // A connected client that has shaken hands; from the loopback address
    // given, when one is.
    std::unique_ptr<BinaryProtocolClient> newClient(const QString& localAddress = QString())
    {
        auto client = std::make_unique<BinaryProtocolClient>(m_port, localAddress);
        bool isConnected = false;
        // The server may still be starting (seconds on a busy machine): a
        // refused connection fails at once, so the wait is bounded by time
        // rather than by attempts.
        const QDeadlineTimer deadline(kServerStartTimeoutMillis);
        while (!isConnected && !deadline.hasExpired()) {
            client = std::make_unique<BinaryProtocolClient>(m_port, localAddress);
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

    // A new connection logged in as the user, whose password is the name
    // followed by "-password".
    std::unique_ptr<BinaryProtocolClient> loggedInClient(const QString& userName)
    {
        std::unique_ptr<BinaryProtocolClient> client = newClient();
        const auto session = logIn(*client, userName, userName + QStringLiteral("-password"));
        EXPECT_FALSE(session.isNull());
        if (session) {
            EXPECT_EQ(session->status(), LoginResponseStatus::Success);
        }
        return client;
    }

    // A field of the server's /proc/PID/status, in KiB; -1 when unknown.
    qint64 serverStatusKib(const char* field) const { return test_support::procStatusKib(m_server.processId(), field); }

    // Starts the server's peak resident memory (VmHWM) anew from what it
    // holds now; the resident memory at that moment, in KiB.
    qint64 resetServerMemoryPeak() const
    {
        EXPECT_TRUE(test_support::resetPeakResident(m_server.processId()));
        return serverStatusKib("VmRSS:");
    }

    // Quits the server in order on SIGTERM and starts it again on the same
    // storage and port; newClient waits for it.
    void restartServer()
    {
        ASSERT_EQ(m_server.terminate(), 0) << m_server.output().toStdString();
        m_server.startUnder(serverCommandPrefix(),
                            QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                                        QStringLiteral("--storage-dir"), storageDir()}
                                + extraArguments());
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    ServerProcess m_server{m_dir.filePath(QStringLiteral("xdg"))};
    bool m_isServerStopped = false;
};

} // namespace talmex_server_app_test
