// What the network message processor costs the main thread per message, on
// the storage cache and the engine as the server runs them (50 users in one
// public room, as in the delivery workload):
//  - BM_PermissionCheckOfNewMessage: the checker's rule for a
//    CreateTextMessageRequest: the table look-up and one watcher built,
//    evaluated and dropped.
//  - BM_HandlerLife: a session handler made by the factory, connected,
//    started, its response taken and the handler deleted on the next pass
//    (a QObject per message).
//  - BM_DispatchPingToConnection: the processor's whole dispatch of a
//    PingRequest on a real connection of a server, its response handed to
//    the connection's worker thread; the client side drains the socket.
#include "NetworkMessageProcessor.h"
#include "RequestHandler.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "engine/Engine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "network_message_processor_impl/PermissionChecker.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "prime/HostPort.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "serialization/DataFrame.h"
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

#include <memory>

namespace {

namespace csp = client_server_protocol;

QCoreApplication& processorBenchApplication()
{
    static int argc = 1;
    static char name[] = "network_message_processor_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

constexpr qint64 kBenchUsers = 50;
constexpr qint64 kBenchRoomId = 1;

// 50 users in one public room, on the real storage under the cache.
class ProcessorBenchDatabase {
public:
    ProcessorBenchDatabase()
    {
        processorBenchApplication();
        auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("bench.db")));
        storage->roomDao()->insertOrReplaceRoom(
            Room(kBenchRoomId, RoomType::Public, QStringLiteral("room"), RoomProperties(), 1, 1));
        for (qint64 userId = 1; userId <= kBenchUsers; ++userId) {
            storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                                         UserStatus::Active, false, UserProperties(), 1, 1));
            storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, kBenchRoomId, UserToRoomRelationProperties()));
        }
        QCoreApplication::processEvents();
        m_engine = new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr);
    }
    ~ProcessorBenchDatabase() { delete m_engine; }

    Engine* engine() const { return m_engine; }

private:
    QTemporaryDir m_dir;
    Engine* m_engine = nullptr;
};

ProcessorBenchDatabase& benchDatabase()
{
    static ProcessorBenchDatabase database;
    return database;
}

void passBenchEventLoop()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_PermissionCheckOfNewMessage(benchmark::State& state)
{
    Engine* engine = benchDatabase().engine();
    const csp::CreateTextMessageRequest request(1, kBenchRoomId, 0, TextMessageType::Regular,
                                                TextMarkupType::TextPlain, QString(100, QLatin1Char('x')),
                                                QByteArray());
    const network_message_processor_impl::PermissionChecker checker(kBenchUsers / 2, engine);
    for (auto _ : state) {
        const Permission permission = checker.checkPermission(request);
        if (!permission.isGranted())
            state.SkipWithError("denied");
        benchmark::DoNotOptimize(permission);
    }
}
BENCHMARK(BM_PermissionCheckOfNewMessage);

// Takes the responses of handlers as a connection would.
class ResponseSink : public QObject {
public:
    void take(csp::Response* response)
    {
        ++m_count;
        delete response;
    }
    qint64 m_count = 0;
};

void BM_HandlerLife(benchmark::State& state)
{
    benchDatabase();
    ResponseSink sink;
    const csp::PingRequest ping(1, 2, 3);
    qint64 passes = 0;
    for (auto _ : state) {
        RequestHandler* handler = network_message_processor_impl::createPreLoginRequestHandler(ping, nullptr, {});
        QObject::connect(handler, &RequestHandler::responseCreated, &sink, &ResponseSink::take);
        handler->start();
        // The deletions of a pass run together, as in the server.
        if (++passes % 64 == 0)
            passBenchEventLoop();
    }
    passBenchEventLoop();
    if (sink.m_count != qint64(state.iterations()))
        state.SkipWithError("responses lost");
}
BENCHMARK(BM_HandlerLife);

// A server with one TLS client that has shaken hands; the client only drains
// what it receives.
class DispatchBench {
public:
    DispatchBench()
    {
        qRegisterMetaType<csp::NetworkMessage*>();
        Engine* engine = benchDatabase().engine();
        m_server = new TalmexServer(TalmexServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                       m_dir.filePath(QStringLiteral("attachments")), 1800, 604800),
                                    engine, nullptr);
        m_processor = new NetworkMessageProcessor(m_server, m_server);
        QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::connectionCreated,
                         [this](TcpConnection* connection) { m_connection = connection; });
        m_server->restartTcpUdpListeners();
        m_client.setPeerVerifyMode(QSslSocket::VerifyNone);
        QObject::connect(&m_client, &QSslSocket::readyRead, [this] { m_received += m_client.readAll().size(); });
        m_client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_server->listenHostPort().port());
        m_client.write(DataFrame(csp::HandshakeRequest(1, 21, HostPort(), {}).toByteArray(false)).toByteArray());
        QElapsedTimer timer;
        timer.start();
        while ((m_connection == nullptr || m_received == 0) && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ~DispatchBench() { delete m_server; }

    QTemporaryDir m_dir;
    TalmexServer* m_server = nullptr;
    NetworkMessageProcessor* m_processor = nullptr;
    QPointer<TcpConnection> m_connection;
    QSslSocket m_client;
    qint64 m_received = 0;
};

void BM_DispatchPingToConnection(benchmark::State& state)
{
    static DispatchBench bench;
    if (bench.m_connection == nullptr) {
        state.SkipWithError("no connection");
        return;
    }
    const csp::PingRequest ping(1, 2, 3);
    qint64 passes = 0;
    for (auto _ : state) {
        bench.m_processor->onNetworkMessage(ping, bench.m_connection);
        if (++passes % 64 == 0) {
            state.PauseTiming();
            // The client speaks too, so the server keeps the connection.
            bench.m_client.write(DataFrame(ping.toByteArray(false)).toByteArray());
            passBenchEventLoop();
            if (bench.m_connection.isNull()) {
                state.SkipWithError("connection lost");
                break;
            }
            state.ResumeTiming();
        }
    }
    passBenchEventLoop();
}
BENCHMARK(BM_DispatchPingToConnection);

} // namespace
