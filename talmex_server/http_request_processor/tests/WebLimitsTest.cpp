// What one client may send and keep open on the web road, on the real server
// core over TLS: the bounds the binary road applies, web sessions per user
// and event streams per session.
#include "HttpServer.h"
#include "TalmexServer.h"
#include "TestUtil.h"
#include "WebInterfaceFixture.h"
#include "WebSocketTestClient.h"
#include "impl/HttpRequestProcessorImpl.h"
#include "impl/websockets/SocketTypeDetector.h"
#include "impl/websockets/WebSocketServer.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "user/User.h"
#include "user/UserProperties.h"
#include "session/ClientType.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>
#include <QSslSocket>

namespace {

class WebLimitsTest : public WebInterfaceFixture {
protected:
    void TearDown() override
    {
        m_streams.clear();
        WebInterfaceFixture::TearDown();
    }

    void setConnectionCap(int cap)
    {
        auto* processor = static_cast<http_request_processor_impl::HttpRequestProcessorImpl*>(m_httpRequestProcessor);
        HttpServerLimits limits = processor->httpServer()->limits();
        limits.m_maxConnectionsPerPeer = cap;
        processor->httpServer()->setLimits(limits);
    }

    // A new connection's request is answered, or the connection is closed
    // without an answer.
    bool isRefused()
    {
        WebTestClient client(m_port);
        const WebTestAnswer answer = client.exchange("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                     + basicHeaderOf(test_db::kMember) + "\r\n\r\n");
        return answer.isNull() && client.isDisconnected();
    }

    std::vector<std::unique_ptr<WebSocketTestClient>> m_streams;
};

} // namespace

TEST_F(WebLimitsTest, PostsBeyondTheBoundsAreRefusedAsOnTheBinaryRoad)
{
    const QByteArray member = basicHeaderOf(test_db::kMember);
    struct BoundCase {
        QByteArray m_target;
        QString m_text;
        int m_status;
        QString m_errorText;
    };
    const QList<BoundCase> cases = {
        {"/api/v1/rooms/10/messages", QString(1000001, QLatin1Char('t')), 400,
         QStringLiteral("CreateTextMessageRequest refused: text holds 1000001 characters; at most 1000000 are allowed.")},
        {"/api/v1/messages/100/comments", QString(1000001, QLatin1Char('c')), 400,
         QStringLiteral("CreateTextMessageRequest refused: text holds 1000001 characters; at most 1000000 are allowed.")},
        {"/api/v1/rooms/10/messages", QString(1000000, QLatin1Char('b')), 200, QString()},
    };
    for (const BoundCase& boundCase : cases) {
        const QByteArray body = "{\"content\":\"" + boundCase.m_text.toLatin1() + "\"}";
        const WebTestAnswer answer = connectWebClient()->request("POST", boundCase.m_target, {member}, body);
        EXPECT_EQ(answer.m_status, boundCase.m_status) << boundCase.m_target.constData() << " " << boundCase.m_text.size();
        EXPECT_EQ(answer.errorText(), boundCase.m_errorText) << boundCase.m_target.constData();
    }
    // Nothing of the refused ones was stored.
    const QJsonArray messages =
        connectWebClient()->request("GET", "/api/v1/rooms/10/messages", {member}).json().value(QStringLiteral("messages")).toArray();
    for (const QJsonValue& message : messages)
        EXPECT_LE(message.toObject().value(QStringLiteral("text")).toString().size(), 1000000);
}

// A character below U+0020 takes six bytes in JSON: a page whose binary form
// fits a frame easily may not. The JSON page keeps the leading messages within
// the bound and the log names how many were left out.
TEST_F(WebLimitsTest, APageOfControlCharactersStaysWithinTheBoundAndNamesWhatWasLeftOut)
{
    const QByteArray moderator = basicHeaderOf(test_db::kModerator);
    constexpr int kCharacters = 600000;
    const QByteArray body = "{\"content\":\"" + QByteArray("\\u0001").repeated(kCharacters) + "\"}";
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(connectWebClient()->request("POST", "/api/v1/rooms/12/messages", {moderator}, body).m_status, 200) << i;
    test_support::LogCapture log;
    const WebTestAnswer page = connectWebClient()->request("GET", "/api/v1/rooms/12/messages", {moderator});
    ASSERT_EQ(page.m_status, 200);
    EXPECT_LE(page.m_body.size(), 8 * 1024 * 1024);
    const QJsonArray messages = page.json().value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 2) << page.m_body.size();
    for (const QJsonValue& message : messages)
        EXPECT_EQ(message.toObject().value(QStringLiteral("text")).toString(), QString(kCharacters, QChar(1)));
    EXPECT_TRUE(log.contains(QStringLiteral("1 TextMessages left out of the answer to GET rooms/12/messages")))
        << log.messages().join(QLatin1Char('\n')).toStdString();
}

// The other listings too: a display name of control characters is six bytes a
// character in JSON, and so is a room's name (one stored longer than a
// client may send, as a database may hold it; a room shown by its members'
// names shows at most 1,024 characters of them). Users and rooms that would
// take the answer past the bound are left out, and the log names how many.
TEST_F(WebLimitsTest, UsersAndRoomsListingsOfControlCharactersStayWithinTheBound)
{
    Engine* engine = m_server->engine();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 25; ++i) {
        const qint64 userId = engine->userEngine()->nextUserId();
        UserProperties properties;
        properties.m_nickname = QString(60000, QChar(1));
        engine->userEngine()->createUser(User(userId, QStringLiteral("wide%1").arg(i), User::hashPassword(QStringLiteral("x")),
                                              UserStatus::Active, false, properties, now, now));
        engine->userToRoomRelationEngine()->createUserToRoomRelation(
            UserToRoomRelation(userId, test_db::kPrivateRoom, UserToRoomRelationProperties()));
    }
    const qint64 wideRoomId = engine->roomEngine()->nextRoomId();
    engine->roomEngine()->createRoom(
        Room(wideRoomId, RoomType::Public, QString(1500000, QChar(1)), RoomProperties(), now, now),
        UserToRoomRelationSet({UserToRoomRelation(test_db::kMember, wideRoomId, UserToRoomRelationProperties())}));
    const QByteArray member = basicHeaderOf(test_db::kMember);
    const struct {
        const char* path;
        const char* key;
        QString logged;
    } cases[] = {
        {"/api/v1/users", "users", QStringLiteral("Users left out of the answer to GET users")},
        {"/api/v1/rooms", "rooms", QStringLiteral("1 Rooms left out of the answer to GET rooms")},
    };
    for (const auto& c : cases) {
        test_support::LogCapture log;
        const WebTestAnswer answer = connectWebClient()->request("GET", c.path, {member});
        ASSERT_EQ(answer.m_status, 200) << c.path;
        EXPECT_LE(answer.m_body.size(), 8 * 1024 * 1024) << c.path;
        EXPECT_FALSE(answer.json().value(QLatin1String(c.key)).toArray().isEmpty()) << c.path;
        EXPECT_TRUE(log.contains(c.logged)) << c.path << "\n" << log.messages().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(WebLimitsTest, WebLogInBeyondTheUsersWebSessionsEndsTheOldest)
{
    UserSessionPool* pool = m_server->userSessionPool();
    QList<QPointer<UserSession>> earlier;
    for (int i = 0; i < UserSessionPool::kMaxWebSessionsPerUser; ++i) {
        earlier.append(pool->createUserSession(test_db::kMember, generateUserSessionId(), ClientType::Web, QString(),
                                               QString(), QByteArray(), false));
    }
    // Sessions of other client types do not count.
    UserSession* desktop = pool->createUserSession(test_db::kMember, generateUserSessionId(), ClientType::Windows,
                                                   QString(), QString(), QByteArray(), false);
    passEventLoop();
    for (const QPointer<UserSession>& session : earlier)
        ASSERT_FALSE(session.isNull());

    const QByteArray newest = webLogInSessionId(test_db::kMember);
    ASSERT_TRUE(test_support::waitUntil([&] { return earlier.first().isNull(); }));
    passEventLoop();
    for (qsizetype i = 1; i < earlier.size(); ++i)
        EXPECT_FALSE(earlier.at(i).isNull()) << i;
    EXPECT_EQ(pool->allByUserId(test_db::kMember).size(), UserSessionPool::kMaxWebSessionsPerUser + 1);
    EXPECT_EQ(pool->findByUserSessionId(desktop->userSessionId()), desktop);
    EXPECT_EQ(connectWebClient()->request("GET", "/api/v1/status", {"Cookie: TalmexUserSessionId=" + newest}).m_status,
              200);
}

TEST_F(WebLimitsTest, StreamBeyondTheSessionsBoundClosesItsOldestStream)
{
    const QByteArray cookie = "TalmexUserSessionId=" + webLogInSessionId(test_db::kMember);
    for (int i = 0; i < http_request_processor_impl::kMaxEventStreamsPerSession; ++i) {
        m_streams.push_back(std::make_unique<WebSocketTestClient>(m_port, cookie));
        ASSERT_TRUE(m_streams.back()->waitForConnected()) << i;
    }
    passEventLoop();
    for (const auto& stream : m_streams)
        ASSERT_FALSE(stream->waitForClosed(0));

    m_streams.push_back(std::make_unique<WebSocketTestClient>(m_port, cookie));
    ASSERT_TRUE(m_streams.back()->waitForConnected());
    ASSERT_TRUE(m_streams.front()->waitForClosed());
    EXPECT_EQ(m_streams.front()->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_EQ(m_streams.front()->closeReason(), QStringLiteral("Too many event streams"));
    passEventLoop();
    for (std::size_t i = 1; i < m_streams.size(); ++i)
        EXPECT_FALSE(m_streams.at(i)->waitForClosed(0)) << i;
}

TEST_F(WebLimitsTest, StreamHeadsAndOpenStreamsCountAgainstTheirAddresssConnectionCap)
{
    const QByteArray cookie = "TalmexUserSessionId=" + webLogInSessionId(test_db::kMember);
    m_webClients.clear();
    constexpr int kCap = 4;
    setConnectionCap(kCap);

    // Heads of the stream's request that never end take every place (the
    // last of them is counted once its handshake is through on the server).
    std::vector<std::unique_ptr<WebTestClient>> heads;
    for (int i = 0; i < kCap; ++i) {
        heads.push_back(std::make_unique<WebTestClient>(m_port));
        ASSERT_TRUE(heads.back()->waitForEncrypted()) << i;
        heads.back()->exchange("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n", 0);
    }
    EXPECT_TRUE(test_support::waitUntil([this] { return isRefused(); }));
    for (const auto& head : heads)
        EXPECT_FALSE(head->isDisconnected());
    // A head that goes gives its place back.
    heads.pop_back();
    EXPECT_TRUE(test_support::waitUntil([&] { return !isRefused(); }));
    heads.clear();

    // Open streams take every place as well.
    for (int i = 0; i < kCap; ++i) {
        ASSERT_TRUE(test_support::waitUntil([&] {
            m_streams.push_back(std::make_unique<WebSocketTestClient>(m_port, cookie));
            return m_streams.back()->waitForConnected();
        })) << i;
    }
    EXPECT_TRUE(isRefused());
    WebSocketTestClient extra(m_port, cookie);
    EXPECT_FALSE(extra.waitForConnected());
    // A stream that closes gives its place back.
    m_streams.back()->webSocket().close();
    ASSERT_TRUE(m_streams.back()->waitForClosed());
    EXPECT_TRUE(test_support::waitUntil([&] {
        m_streams.push_back(std::make_unique<WebSocketTestClient>(m_port, cookie));
        return m_streams.back()->waitForConnected();
    }));
}

TEST_F(WebLimitsTest, StreamHeadsCutShortByTheirClientsGiveTheirPlacesBackAtOnce)
{
    m_webClients.clear();
    constexpr int kCap = 4;
    setConnectionCap(kCap);
    // Each client's close comes right behind its bytes, often before the
    // server has told the web road from the binary one.
    for (int i = 0; i < 3 * kCap; ++i) {
        QSslSocket client;
        client.setPeerVerifyMode(QSslSocket::VerifyNone);
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        ASSERT_TRUE(test_support::waitUntil([&] { return client.isEncrypted(); })) << i;
        client.write("GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        client.disconnectFromHost();
        ASSERT_TRUE(test_support::waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; })) << i;
    }
    // Their places are back well before an undecided socket's time-out.
    EXPECT_TRUE(test_support::waitUntil([this] { return !isRefused(); }, kSocketTypeDetectionTimeoutMs / 3));
}
