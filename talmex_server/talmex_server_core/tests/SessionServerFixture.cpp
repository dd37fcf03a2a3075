/*
 * Implements SessionServerFixture's set-up and helpers: a TalmexServer on an engine over a SQLite
 * file in a temporary folder, test users, rooms and sessions, and TLS clients whose server-side
 * connection the fixture finds and binds. SetUp installs test hooks (a fake clock, a quick
 * certificate factory, local push settings), and TearDown removes them after the server is stopped
 * and the engine deleted. Receiving is made certain by sending a sentinel request to each client
 * and reading up to it. Many helpers end with passEventLoop, because much of the server's work is
 * posted or deletes objects later.
 */
#include "SessionServerFixture.h"

#include "TalmexServer.h"
#include "TalmexServerConfig.h"
#include "NetworkMessage.h"
#include "SslCertificateManager.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine_impl/EngineImpl.h"
#include "messages/UserAdministrationMessages.h"
#include "prime/GreenTimerContext.h"
#include "prime/HostPort.h"
#include "push_notification_sender/PushNotificationSettings.h"
#include "room/Room.h"
#include "room/RoomProperties.h"
#include "room/UserToRoomRelationSet.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "ssl_certificate/SslCertificate.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QEvent>


namespace {

// A quick P-256 certificate instead of the self-signed RSA one.
SslCertificate sessionTestCertificate(QStringList*)
{
    // The error list is left untouched, and the same test certificate is returned on every call.
    const connection_test::TestCertificate& made = connection_test::testCertificate();
    return SslCertificate(made.certificate, made.privateKey);
}

// A request: the server never sends one to a client by itself.
constexpr qint32 kSentinelRequestId = 7777;

// The protocol version the fixture sets on connections it marks handshaken. It equals the version
// SessionTestClient sends in its HandshakeRequest.
constexpr int kTestClientProtocolVersionBound = 21;

} // namespace

void SessionServerFixture::SetUp()
{
    // An ASSERT in SetUp makes gtest skip the test body, so no test runs without its folder.
    ASSERT_TRUE(m_dir.isValid());
    m_clock = std::make_unique<connection_test::FakeClock>();
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(&sessionTestCertificate);
    // Push services on a closed local port: nothing leaves the machine.
    const PushNotificationSettings push =
        PushNotificationSettings::withAllServicesAt(QUrl(QStringLiteral("https://127.0.0.1:1")));
    TalmexServer::setPushNotificationSettingsForTests(&push);
}

void SessionServerFixture::TearDown()
{
    // Clients go first, then the server, then the engine it was built on.
    m_clients.clear();
    stopServer();
    delete m_engine;
    m_engine = nullptr;
    // Runs the deferred deletions left by the server's shutdown before the test hooks are removed.
    passEventLoop();
    SslCertificateManager::setSelfSignedCertificateFactoryForTests(nullptr);
    TalmexServer::setPushNotificationSettingsForTests(nullptr);
    // The clock is destroyed last, after everything that could read it is gone.
    m_clock.reset();
}

void SessionServerFixture::startServer(int webApiSessionTimeoutInSec, int mobileSessionTimeoutInSec)
{
    // The engine outlives stopServer, so a second start reuses it and its database, as a restart
    // would.
    if (!m_engine) {
        auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
        m_engine = new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr);
    }
    // Port 0 lets the system pick a free port; listen() reads back the one chosen.
    const TalmexServerConfig config(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                    m_dir.filePath(QStringLiteral("attachments")), webApiSessionTimeoutInSec,
                                    mobileSessionTimeoutInSec);
    // The server is not listening yet; connectClient calls listen() on first use.
    m_server = new TalmexServer(config, m_engine, nullptr);
    passEventLoop();
}

void SessionServerFixture::stopServer()
{
    delete m_server;
    m_server = nullptr;
    // A zero port makes the next connectClient listen again, on whatever server exists then.
    m_port = 0;
    passEventLoop();
}

void SessionServerFixture::listen()
{
    m_server->restartTcpUdpListeners();
    m_port = m_server->listenHostPort().port();
    ASSERT_NE(m_port, 0);
}

qint64 SessionServerFixture::createUser(const QString& userName, bool isAdmin)
{
    UserEngine* users = m_engine->userEngine();
    // Ids come from the engine in order, so tests never pick ids themselves.
    const qint64 userId = users->nextUserId();
    users->createUser(User(userId, userName, User::hashPassword(QStringLiteral("secret")), UserStatus::Active, isAdmin,
                           UserProperties(), 1, 1));
    return userId;
}

qint64 SessionServerFixture::createRoom(const QList<qint64>& memberIds, bool autoAddNewUsers)
{
    RoomEngine* rooms = m_engine->roomEngine();
    const qint64 roomId = rooms->nextRoomId();
    RoomProperties properties;
    properties.m_autoAddNewUsersToThisRoom = autoAddNewUsers;
    QList<UserToRoomRelation> relations;
    // Each member gets a relation with default properties; an empty list makes a room with no
    // members.
    for (qint64 userId : memberIds)
        relations.append(UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    // Rooms are named "room" followed by their id, e.g. "room5" for id 5.
    rooms->createRoom(Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(roomId), properties, 1, 1),
                      UserToRoomRelationSet(relations));
    return roomId;
}

UserSession* SessionServerFixture::createSession(qint64 userId, ClientType clientType,
                                                 const QString& clientDeviceToken)
{
    UserSession* session = m_server->userSessionPool()->createUserSession(
        userId, generateUserSessionId(), clientType, clientDeviceToken, QString(), QByteArray(), false);
    // The first UDP key is made on the next pass; let it happen now, so that
    // clients bound later do not receive it in the middle of a test.
    passEventLoop();
    return session;
}

SessionTestClient* SessionServerFixture::connectClient(UserSession* session, bool isHandshaken)
{
    // Listening starts lazily, on the first client after each start of the server.
    if (m_port == 0)
        listen();
    TcpConnection* connection = nullptr;
    bool isHandshakeDelivered = false;
    // Catches the server-side connection the pool creates for this client. The lambda writes to
    // locals, so it is disconnected before the function returns.
    const QMetaObject::Connection created =
        QObject::connect(m_server->tcpConnectionPool(), &TcpConnectionPool::connectionCreated,
                         [&connection](TcpConnection* c) { connection = c; });
    // The client's first message must have reached the main thread before
    // the test goes on: a decoded message still on its way when its
    // connection ends would never be freed.
    const QMetaObject::Connection delivered = QObject::connect(
        m_server, &TalmexServer::networkMessage,
        [&](const client_server_protocol::NetworkMessage&, TcpConnection* from) {
            isHandshakeDelivered = isHandshakeDelivered || from == connection;
        });
    // The fixture owns every client until TearDown.
    m_clients.push_back(std::make_unique<SessionTestClient>());
    SessionTestClient* client = m_clients.back().get();
    const bool isConnected = client->connectTo(m_port);
    // The handshake is sent only once the server has taken the connection, so its arrival below
    // can be tied to that connection.
    const bool isTaken = test_support::waitUntil([&] { return connection != nullptr; });
    if (isTaken)
        client->sendHandshake();
    const bool isDelivered = test_support::waitUntil([&] { return isHandshakeDelivered; });
    QObject::disconnect(created);
    QObject::disconnect(delivered);
    // EXPECT rather than ASSERT, so the function still reaches a return on failure.
    EXPECT_TRUE(isConnected);
    EXPECT_TRUE(isTaken);
    EXPECT_TRUE(isDelivered);
    // Without a server-side connection the client comes back with m_connection null, so it cannot
    // be bound or drained.
    if (!connection)
        return client;
    client->m_connection = connection;
    if (isHandshaken)
        connection->setClientProtocolVersion(kTestClientProtocolVersionBound);
    if (session)
        connection->setUserSessionId(session->userSessionId());
    // Drains everything the server has sent so far, any handshake reply included, so the test
    // starts with an empty inbox.
    receivedTypes(client);
    return client;
}

QList<QList<SessionTestClient::MessagePtr>> SessionServerFixture::receivedMessages(
    const QList<SessionTestClient*>& clients)
{
    // A request the server never sends to a client on its own; everything a client receives before
    // it was sent before this call.
    const client_server_protocol::PingTimesRequest sentinel(kSentinelRequestId, 0);
    // All the sentinels go out first and each client is read afterwards, so waiting on one client
    // never holds back another's sentinel.
    for (SessionTestClient* client : clients)
        client->m_connection->sendToClient(sentinel);
    QList<QList<SessionTestClient::MessagePtr>> received;
    for (SessionTestClient* client : clients) {
        // takeUntil gives every message up to and including the sentinel; an empty result means it
        // timed out.
        QList<SessionTestClient::MessagePtr> messages = client->takeUntil(sentinel.type());
        EXPECT_FALSE(messages.isEmpty()) << "the sentinel did not arrive";
        // Drops the sentinel itself, leaving only what the server sent.
        if (!messages.isEmpty())
            messages.removeLast();
        received.append(messages);
    }
    return received;
}

QList<QList<int>> SessionServerFixture::receivedTypes(const QList<SessionTestClient*>& clients)
{
    QList<QList<int>> types;
    for (const QList<SessionTestClient::MessagePtr>& messages : receivedMessages(clients)) {
        QList<int> clientTypes;
        for (const SessionTestClient::MessagePtr& message : messages)
            clientTypes.append(message ? int(message->type().value()) : 0);
        types.append(clientTypes);
    }
    return types;
}

QList<int> SessionServerFixture::receivedTypes(SessionTestClient* client)
{
    // A single-client call, so the outer list always has exactly one entry.
    return receivedTypes(QList<SessionTestClient*>{client}).first();
}

void SessionServerFixture::advanceTimerClock(qint64 millis)
{
    m_clock->advance(millis);
    // onTimer is called by hand, so the timers due at the moved clock run now.
    GreenTimerContext::instance()->onTimer();
    passEventLoop();
}

void SessionServerFixture::passEventLoop()
{
    QCoreApplication::processEvents();
    // processEvents outside a running loop leaves deferred deletions pending, so they are sent
    // explicitly; the second processEvents handles whatever those deletions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}
