// The main thread's share of delivering one new text message to every member
// of a room: the engine-event handler finds the members' connections (room,
// users, sessions, connections), hands the event over once for all of them
// and checks who gets a push. Encoding and writing run on the socket-worker
// threads; the members' clients, plain TCP sockets drained on a thread of
// their own, keep the out-buffers empty. No database write is made per
// message, so the figure is the fan-out's alone.
#include "EngineEventHandler.h"
#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/TextMessagesCreatedEngineEvent.h"
#include "engine_impl/EngineImpl.h"
#include "prime/HostPort.h"
#include "push_notification_sender/PushNotificationSettings.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

// The only room in the setup. Every member joins it, and the benchmark's message is posted to it.
constexpr qint64 kFanOutRoomId = 1;
// The handler runs this many times before the main thread's event loop gets one pass. Whatever the
// events queue on the main thread is then handled in batches, instead of piling up over the whole
// run.
constexpr int kEventsPerPass = 64;

// Created once, on the first call. argc and argv are static because QCoreApplication needs them to
// stay valid for its whole lifetime.
QCoreApplication& fanOutApplication()
{
    static int argc = 1;
    static char name[] = "session_fanout_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Clients on a thread of their own that read and drop everything.
class DrainingClients : public QObject {
public:
    // Atomic because the readyRead handlers add to it on the client thread.
    std::atomic<qint64> m_bytesRead{0};

    // Must run on the client thread: it is called through invokeMethod after the object has moved
    // there. The socket is a child of this object, so it lives on the same thread and is deleted
    // with it. Its handler only counts what it drops.
    void connectOne(quint16 port)
    {
        auto* socket = new QTcpSocket(this);
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { m_bytesRead += socket->readAll().size(); });
        socket->connectToHost(QHostAddress::LocalHost, port);
    }
};

struct FanOutSetup {
    QTemporaryDir dir;
    Engine* engine = nullptr;
    TalmexServer* server = nullptr;
    QThread clientThread;
    DrainingClients* clients = nullptr;
    EngineEventHandler* handler = nullptr;

    // The steps run in this order: the application, the push settings, the engine with its users
    // and the room, the server, the handler lookup, and then each member's connection. Both the
    // session and the connection need the server to exist first.
    explicit FanOutSetup(int members)
    {
        fanOutApplication();
        const PushNotificationSettings push =
            PushNotificationSettings::withAllServicesAt(QUrl(QStringLiteral("https://127.0.0.1:1")));
        // The settings are installed before the server is built. The destructor clears them again.
        TalmexServer::setPushNotificationSettingsForTests(&push);
        engine = new engine_impl::EngineImpl(
            newStorageCacheImpl(new storage_impl::StorageImpl(dir.filePath(QStringLiteral("bench.db")))), nullptr);
        QList<UserToRoomRelation> relations;
        for (qint64 userId = 1; userId <= members; ++userId) {
            engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                                  UserStatus::Active, false, UserProperties(), 1, 1));
            relations.append(UserToRoomRelation(userId, kFanOutRoomId, UserToRoomRelationProperties()));
        }
        engine->roomEngine()->createRoom(
            Room(kFanOutRoomId, RoomType::Public, QStringLiteral("room"), RoomProperties(), 1, 1),
            UserToRoomRelationSet(relations));
        server = new TalmexServer(
            TalmexServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false, dir.filePath(QStringLiteral("a")),
                               1800, 604800),
            engine, nullptr);
        // The handler is taken from the server's direct children. If there are several, the last
        // one wins. If there are none, handler stays null.
        for (QObject* child : server->children()) {
            if (auto* found = dynamic_cast<EngineEventHandler*>(child))
                handler = found;
        }

        // Each member: a session and one bound, handshaken connection.
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        clients = new DrainingClients;
        clients->moveToThread(&clientThread);
        clientThread.start();
        const quint16 port = listener.serverPort();
        for (qint64 userId = 1; userId <= members; ++userId) {
            // One at a time: a burst of connects would overflow the backlog.
            QMetaObject::invokeMethod(clients, [this, port] { clients->connectOne(port); });
            QDeadlineTimer deadline(10000);
            while (!listener.hasPendingConnections() && !deadline.hasExpired())
                listener.waitForNewConnection(100);
            QTcpSocket* socket = listener.nextPendingConnection();
            if (socket == nullptr)
                qFatal("A member's client did not connect.");
            // Detaching the socket keeps it alive after the listener, which is a local and is
            // destroyed when the constructor returns. The connection pool then takes the socket.
            socket->setParent(nullptr);
            UserSession* session = server->userSessionPool()->createUserSession(
                userId, generateUserSessionId(), ClientType::Windows, QString(), QString(), QByteArray(), false);
            TcpConnection* connection = server->tcpConnectionPool()->createConnection(socket);
            connection->setClientProtocolVersion(21);
            // The connection is bound to the member's new session. That is how the handler finds
            // this member's connection through room, user and session.
            connection->setUserSessionId(session->userSessionId());
        }
        // One event pass lets the work queued by the setup run before the timing starts.
        QCoreApplication::processEvents();
    }

    // The server is deleted before the engine it was given. The clients are deleted on their own
    // thread, and the blocking call waits for that, before the thread is stopped.
    ~FanOutSetup()
    {
        delete server;
        delete engine;
        QMetaObject::invokeMethod(clients, [this] { delete clients; }, Qt::BlockingQueuedConnection);
        clientThread.quit();
        clientThread.wait();
        TalmexServer::setPushNotificationSettingsForTests(nullptr);
    }
};

void BM_TextMessageCreatedFanOut(benchmark::State& state)
{
    const int members = int(state.range(0));
    FanOutSetup setup(members);
    const TextMessage message(1, 1, kFanOutRoomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                              QStringLiteral("A message of an ordinary length for a chat room, some sixty chars."),
                              TextMessageProperties(), 1, 1);
    // The event is built once and handed to the handler on every iteration.
    const TextMessagesCreatedEngineEvent event(TextMessageSet(message), true);
    int inPass = 0;
    for (auto _ : state) {
        setup.handler->onEngineEvent(event);
        if (++inPass == kEventsPerPass) {
            inPass = 0;
            QCoreApplication::processEvents();
        }
    }
    // Counts deliveries per second, which is iterations times members. For example, 1000
    // iterations over 200 members in 2 s gives 100000 deliveries/s.
    state.counters["deliveries/s"] =
        benchmark::Counter(double(state.iterations()) * members, benchmark::Counter::kIsRate);
}

} // namespace

// Real time is used because the encoding, the writing and the draining all run on other threads,
// which CPU time on the main thread would not count.
BENCHMARK(BM_TextMessageCreatedFanOut)->Arg(50)->Arg(200)->UseRealTime()->Unit(benchmark::kMicrosecond);
