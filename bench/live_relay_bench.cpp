// What the relay of a typing broadcast costs the main thread in a public room
// of 50 members, each with one session on a real TLS connection of a server:
// the processor's whole dispatch (session look-up, permission check, the
// inline handler, the room's connections found, one copy handed to each of
// the 49 other members' worker threads). Next to it, in the same run and the
// same room, the dispatch of a posted message of 100 characters (handler,
// engine write, the event to all 50 connections). The clients drain their
// sockets on every pass of the event loop, which runs every 64 messages.
#include "NetworkMessageProcessor.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "engine/Engine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "prime/HostPort.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "serialization/DataFrame.h"
#include "session/ClientType.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "storage_api/RoomDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

namespace csp = client_server_protocol;

constexpr qint64 kRelayMembers = 50;
constexpr qint64 kRelayRoomId = 1;
constexpr int kRelayMessagesPerPass = 64;

QCoreApplication& relayBenchApplication()
{
    static int argc = 1;
    static char name[] = "live_relay_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void passRelayEventLoop()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// The server with the room's 50 members logged in, one TLS client each.
class RelayBenchServer {
public:
    RelayBenchServer()
    {
        relayBenchApplication();
        qRegisterMetaType<csp::NetworkMessage*>();
        auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("bench.db")));
        storage->roomDao()->insertOrReplaceRoom(
            Room(kRelayRoomId, RoomType::Public, QStringLiteral("room"), RoomProperties(), 1, 1));
        for (qint64 userId = 1; userId <= kRelayMembers; ++userId) {
            storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                                         UserStatus::Active, false, UserProperties(), 1, 1));
            storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, kRelayRoomId, UserToRoomRelationProperties()));
        }
        QCoreApplication::processEvents();
        m_engine = new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr);
        m_server = new TalmexServer(TalmexServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                       m_dir.filePath(QStringLiteral("attachments")), 1800, 604800),
                                    m_engine, nullptr);
        m_processor = new NetworkMessageProcessor(m_server, m_server);
        QObject::connect(m_server, &TalmexServer::networkMessage, m_processor,
                         &NetworkMessageProcessor::onNetworkMessage);
        QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::connectionCreated,
                         [this](TcpConnection* connection) { m_connections.append(connection); });
        m_server->restartTcpUdpListeners();
        const quint16 port = m_server->listenHostPort().port();
        for (qint64 i = 0; i < kRelayMembers; ++i) {
            auto client = std::make_unique<QSslSocket>();
            client->setPeerVerifyMode(QSslSocket::VerifyNone);
            QSslSocket* socket = client.get();
            QObject::connect(socket, &QSslSocket::readyRead, [this, socket] { m_received += socket->readAll().size(); });
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            // The handshake sets the protocol version: relays skip the
            // connections without one.
            socket->write(DataFrame(csp::HandshakeRequest(1, 21, HostPort(), {}).toByteArray(false)).toByteArray());
            m_clients.push_back(std::move(client));
            // One at a time, so the connections come in the users' order.
            QElapsedTimer timer;
            timer.start();
            while (m_connections.size() <= i && timer.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (qsizetype i = 0; i < m_connections.size(); ++i) {
            UserSession* session = m_server->userSessionPool()->createUserSession(
                i + 1, generateUserSessionId(), ClientType::LinuxDesktop, QString(), QString(), QByteArray(), false);
            m_connections[i]->setUserSessionId(session->userSessionId());
        }
        passRelayEventLoop();
    }
    ~RelayBenchServer()
    {
        m_clients.clear();
        delete m_server;
        delete m_engine;
    }

    bool isReady() const
    {
        if (m_connections.size() != kRelayMembers)
            return false;
        for (const QPointer<TcpConnection>& connection : m_connections) {
            if (connection.isNull() || connection->clientProtocolVersion() < 0)
                return false;
        }
        return true;
    }

    // Hands the message to the processor as the connection of the member
    // (0-based) had decoded it, running the event loop every 64 messages.
    template <typename Message>
    void run(benchmark::State& state, const std::function<Message(qint64 sequence)>& messageOf, qint64 recipients)
    {
        if (!isReady()) {
            state.SkipWithError("clients not connected");
            return;
        }
        const qint64 receivedBefore = m_received;
        qint64 sequence = 0;
        for (auto _ : state) {
            const Message message = messageOf(sequence);
            m_processor->onNetworkMessage(message, m_connections[sequence % kRelayMembers]);
            if (++sequence % kRelayMessagesPerPass == 0)
                passRelayEventLoop();
        }
        passRelayEventLoop();
        state.SetItemsProcessed(sequence * recipients);
        state.counters["messages/s"] = benchmark::Counter(double(sequence), benchmark::Counter::kIsRate);
        state.counters["client MB"] = double(m_received - receivedBefore) / 1e6;
    }

private:
    QTemporaryDir m_dir;
    Engine* m_engine = nullptr;
    TalmexServer* m_server = nullptr;
    NetworkMessageProcessor* m_processor = nullptr;
    QList<QPointer<TcpConnection>> m_connections;
    std::vector<std::unique_ptr<QSslSocket>> m_clients;
    qint64 m_received = 0;
};

RelayBenchServer& relayBenchServer()
{
    static RelayBenchServer server;
    return server;
}

// Items: relayed copies (49 per broadcast).
void BM_TypingBroadcastRelay(benchmark::State& state)
{
    relayBenchServer().run<csp::TypingStateBroadcast>(
        state,
        [](qint64 sequence) {
            return csp::TypingStateBroadcast(1 + sequence % kRelayMembers, kRelayRoomId, sequence % 2 == 0, -1);
        },
        kRelayMembers - 1);
}
BENCHMARK(BM_TypingBroadcastRelay)->MinTime(2.0);

// Items: deliveries of the new message's event (50 per post).
void BM_PostTextMessageInTheSameRoom(benchmark::State& state)
{
    relayBenchServer().run<csp::CreateTextMessageRequest>(
        state,
        [](qint64 sequence) {
            return csp::CreateTextMessageRequest(qint32(sequence + 1), kRelayRoomId, 0, TextMessageType::Regular,
                                                 TextMarkupType::TextPlain, QString(100, QLatin1Char('x')),
                                                 QByteArray());
        },
        kRelayMembers);
}
BENCHMARK(BM_PostTextMessageInTheSameRoom)->MinTime(2.0);

} // namespace
