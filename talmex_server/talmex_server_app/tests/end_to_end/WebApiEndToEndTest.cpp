// The JSON web API of the real server binary, driven over TLS by curl as a
// script would drive it, beside a binary-protocol client in the same room.
#include "EndToEndFixture.h"
#include "LoginThrottle.h"
#include "TestUtil.h"
#include "TlsCloseClient.h"

#include "engine/UserPictureEngine.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/PermissionTokenAndPingResponses.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "user/UserPicture.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QWebSocket>

#include <algorithm>
#include <functional>

#include <sys/socket.h>

namespace talmex_server_app_test {

namespace csp = client_server_protocol;

namespace {


// One curl call's answer.
struct CurlAnswer {
    // The HTTP status curl printed through -w "%{http_code}". It stays 0 when curl does not finish
    // within 30 s, and curl's "000" for a connection that got no answer also parses to 0.
    int m_status = 0;
    // The raw header block curl dumped with -D, status line and Set-Cookie lines included. It is
    // empty when curl wrote no header file.
    QByteArray m_headers;
    QByteArray m_body;
    // Parses the body again on every call. A body that is empty or not a JSON object gives an
    // empty object, so later lookups yield empty strings and zeros rather than failing.
    QJsonObject json() const { return QJsonDocument::fromJson(m_body).object(); }
    // Reads the errorText field of the API's error form. It is empty when the body has no such
    // field, for example on a 200 answer.
    QString errorText() const { return json().value(QStringLiteral("errorText")).toString(); }
};

// Base fixture of the web tests. It adds curl calls that share one cookie jar, raw TLS exchanges
// for bytes curl would alter, and a helper that sets up a room that Bob shares with its maker.
class WebApiEndToEndTest : public MessengerEndToEndTest {
protected:
    // Adds Dave beside the fixture's users. The health and administration calls below authenticate
    // as dave:dave-password.
    void prepareStorage(Engine* engine) override
    {
        engine->userEngine()->createUser(User(kDave, QStringLiteral("dave"), User::hashPassword(QStringLiteral("dave-password")),
                                              UserStatus::Active, true, UserProperties(), 1, 1));
    }

    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // One jar per test directory. Every curl call reads and writes it, so a log-in's cookie rides
    // along on later calls until the server changes it.
    QString cookieJar() const { return m_dir.filePath(QStringLiteral("cookies.txt")); }

    // curl with the server's self-signed certificate accepted; the cookie jar
    // is read and written by every call.
    CurlAnswer curl(const QStringList& arguments)
    {
        // Fixed file names are reused by every call of this fixture.
        const QString headerFile = m_dir.filePath(QStringLiteral("curl-headers"));
        const QString bodyFile = m_dir.filePath(QStringLiteral("curl-body"));
        // Both files are removed first, so a call that writes nothing cannot show the previous
        // call's headers or body.
        QFile::remove(headerFile);
        QFile::remove(bodyFile);
        QProcess process;
        // -s keeps curl's progress off stdout, so stdout carries only the -w status code. -k
        // accepts the server's self-signed certificate. The callers' arguments follow, and get and
        // post put the URL last.
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-k"),
                                                          QStringLiteral("-b"), cookieJar(), QStringLiteral("-c"),
                                                          cookieJar(), QStringLiteral("-D"), headerFile,
                                                          QStringLiteral("-o"), bodyFile, QStringLiteral("-w"),
                                                          QStringLiteral("%{http_code}")}
                                                  + arguments);
        // A default answer (status 0, nothing read) is what callers see on a time-out.
        CurlAnswer answer;
        // Thirty seconds per call. Any longer call counts as unanswered.
        if (!process.waitForFinished(30000))
            return answer;
        // The body went to a file, so stdout holds only the three-digit code.
        answer.m_status = process.readAllStandardOutput().toInt();
        QFile headers(headerFile);
        if (headers.open(QIODevice::ReadOnly))
            answer.m_headers = headers.readAll();
        QFile body(bodyFile);
        if (body.open(QIODevice::ReadOnly))
            answer.m_body = body.readAll();
        return answer;
    }

    // Extra options such as -u, -H, -r or --interface must come before the URL, because curl
    // applies them to the URLs after them.
    CurlAnswer get(const QString& path, const QStringList& more = {}) { return curl(more + QStringList{url(path)}); }
    // The JSON travels as one argument of --data-binary, so curl sends it byte for byte. An empty
    // array, as the log-out calls pass, sends an empty body.
    CurlAnswer post(const QString& path, const QByteArray& json, const QStringList& more = {})
    {
        return curl(more
                    + QStringList{QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                                  QStringLiteral("Content-Type: application/json"), QStringLiteral("--data-binary"),
                                  QString::fromUtf8(json), url(path)});
    }

    // The raw bytes over TLS, for what curl would normalise: read until the
    // server closes, until its answer is whole, or until nothing has come for
    // idleMillis (a peer that the server holds without answering).
    QByteArray rawExchange(const QByteArray& request, int idleMillis = 10000)
    {
        // Peer verification is off because the server's certificate is self-signed.
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        // An empty answer means the handshake did not finish within 10 s.
        if (!socket.waitForEncrypted(10000))
            return QByteArray();
        // The whole request goes out in one write, so requests that should travel together do.
        socket.write(request);
        QByteArray answer;
        // The loop ends once the bytes form a whole answer, when nothing arrives for idleMillis,
        // or when the server closes, since waitForReadyRead then returns false.
        while (!isWholeHttpAnswer(answer) && socket.waitForReadyRead(idleMillis))
            answer += socket.readAll();
        // The final readAll takes anything that came with the last wait.
        return answer + socket.readAll();
    }

    // A public room the logged-in client makes, with Bob in it; -1 when either
    // step fails.
    qint64 publicRoomWithBob(BinaryProtocolClient* creator, const QString& name)
    {
        // The room must exist before Bob can be added, so the two exchanges run in this order.
        const auto room = creator->exchange<csp::CreatePublicRoomResponse>(
            csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), name));
        // A null response means the creation got no answer in time.
        if (room.isNull())
            return -1;
        const qint64 roomId = room->createdRoomId();
        // Only a missing answer counts as failure here. The add response's own error field is not
        // read.
        return creator->exchange<csp::AddUserToPublicRoomResponse>(
                          csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), kBob, roomId))
                   .isNull()
            ? -1
            : roomId;
    }
};

// Serves a web root holding index.html. A secret.html sits beside the root in the test directory,
// as the target that escaping paths would reach.
class WebRootEndToEndTest : public WebApiEndToEndTest {
protected:
    void SetUp() override
    {
        // Both files are written before the base SetUp runs, so they are on disk from the server's
        // start.
        ASSERT_TRUE(QDir().mkpath(webRoot()));
        QFile index(webRoot() + QStringLiteral("/index.html"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("<p>the web client</p>");
        index.close();
        // The web root is m_dir/web, so m_dir/secret.html is exactly what "/../secret.html" names
        // if the server leaves the root.
        QFile secret(m_dir.filePath(QStringLiteral("secret.html")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("outside the root");
        secret.close();
        WebApiEndToEndTest::SetUp();
    }
    // This argument points the server at the root made in SetUp.
    QStringList extraArguments() const override { return {QStringLiteral("--web-root-dir"), webRoot()}; }
    QString webRoot() const { return m_dir.filePath(QStringLiteral("web")); }
};

// The check page of the browser test in the web root.
class BrowserEndToEndTest : public WebApiEndToEndTest {
protected:
    // The check page is copied from the directory named by TALMEX_BROWSER_TEST_DIR into the web
    // root before the base SetUp. QFile::copy fails if the target exists, which a fresh test
    // directory rules out.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(webRoot()));
        // The macro is pasted into the string literal at compile time, so the source path is fixed
        // per build.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TALMEX_BROWSER_TEST_DIR "/browser-test.html"),
                                webRoot() + QStringLiteral("/browser-test.html")));
        WebApiEndToEndTest::SetUp();
    }
    QStringList extraArguments() const override { return {QStringLiteral("--web-root-dir"), webRoot()}; }
    QString webRoot() const { return m_dir.filePath(QStringLiteral("web")); }
};

// A linear search on the "text" field of each message. It returns the first match, or an empty
// object when none matches, which callers test with isEmpty.
QJsonObject messageWithText(const QJsonArray& messages, const QString& text)
{
    for (const QJsonValue& message : messages) {
        if (message.toObject().value(QStringLiteral("text")).toString() == text)
            return message.toObject();
    }
    return QJsonObject();
}

} // namespace

// Walks the JSON API end to end with curl's cookie jar, while Alice on the binary protocol makes
// the data and hears Bob's post.
TEST_F(WebApiEndToEndTest, CurlLogsInReadsPostsAndLogsOutBesideABinaryClient)
{
    // Alice, on the binary protocol, makes a room with Bob and posts.
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    // The result is null when the log-in got no answer, so it is checked before its status is
    // read.
    const auto aliceSession = logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password"));
    ASSERT_FALSE(aliceSession.isNull());
    ASSERT_EQ(aliceSession->status(), LoginResponseStatus::Success);
    const auto room = alice->exchange<csp::CreatePublicRoomResponse>(
        csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), QStringLiteral("Web and binary")));
    ASSERT_FALSE(room.isNull());
    const qint64 roomId = room->createdRoomId();
    ASSERT_FALSE(alice->exchange<csp::AddUserToPublicRoomResponse>(
                          csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), kBob, roomId))
                     .isNull());
    // Alice's message gives the web side something to read, and its id is later the parent of
    // Bob's comment.
    const auto posted = alice->exchange<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
        csp::Request::nextRequestId(), roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("hello web"), QByteArray()));
    ASSERT_FALSE(posted.isNull());
    const qint64 aliceMessageId = posted->createdTextMessageId();

    // Bob logs in with curl and keeps the cookie.
    const CurlAnswer refused = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"wrong\"}");
    EXPECT_EQ(refused.m_status, 401);
    EXPECT_EQ(refused.errorText(), QStringLiteral("The username or password is invalid."));
    const CurlAnswer loggedIn = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}");
    ASSERT_EQ(loggedIn.m_status, 200) << loggedIn.m_body.toStdString() << m_server.output().toStdString();
    EXPECT_EQ(loggedIn.json().value(QStringLiteral("userId")).toInteger(), kBob);
    const QString sessionHex = loggedIn.json().value(QStringLiteral("userSessionId")).toString();
    // The session id travels as 64 hex characters, that is 32 bytes.
    EXPECT_EQ(sessionHex.size(), 64);
    // The trailing ';' requires the id to end the cookie's value, so a longer value would not
    // match.
    const QByteArray setCookie = "Set-Cookie: TalmexUserSessionId=" + sessionHex.toLatin1() + ";";
    ASSERT_TRUE(loggedIn.m_headers.contains(setCookie)) << loggedIn.m_headers.toStdString();
    // Takes the Set-Cookie line alone: everything from its start up to the first CR.
    const QByteArray cookieLine = loggedIn.m_headers.mid(loggedIn.m_headers.indexOf(setCookie)).split('\r').first();
    // Attributes are compared as exact ';'-split pieces without trimming. A server writing ";
    // Path=/api/v1" with a space would fail these checks.
    for (const char* attribute : {"Path=/api/v1", "Secure", "HttpOnly", "SameSite=Strict"})
        EXPECT_TRUE(cookieLine.split(';').contains(attribute)) << cookieLine.toStdString();

    // Rooms, users, status with the cookie; health as the administrator.
    const QJsonArray rooms = get(QStringLiteral("/api/v1/rooms")).json().value(QStringLiteral("rooms")).toArray();
    // Bob is in only the room Alice just made.
    ASSERT_EQ(rooms.size(), 1);
    EXPECT_EQ(rooms.at(0).toObject().value(QStringLiteral("roomId")).toInteger(), roomId);
    EXPECT_EQ(rooms.at(0).toObject().value(QStringLiteral("displayName")).toString(), QStringLiteral("Web and binary"));
    // Alice's one message has not been read by Bob, so the count is 1.
    EXPECT_EQ(rooms.at(0).toObject().value(QStringLiteral("unreadMessageCount")).toInt(), 1);
    const QJsonArray users = get(QStringLiteral("/api/v1/users")).json().value(QStringLiteral("users")).toArray();
    QStringList userNames;
    for (const QJsonValue& user : users)
        userNames.append(user.toObject().value(QStringLiteral("userName")).toString());
    EXPECT_TRUE(userNames.contains(QStringLiteral("alice")));
    EXPECT_TRUE(userNames.contains(QStringLiteral("bob")));
    const QJsonObject status = get(QStringLiteral("/api/v1/status")).json();
    EXPECT_EQ(status.value(QStringLiteral("userId")).toInteger(), kBob);
    EXPECT_EQ(status.value(QStringLiteral("userSessionId")).toString(), sessionHex);
    // Dave's Basic credentials go with this call, beside the jar's cookie that every call sends.
    const CurlAnswer health = get(QStringLiteral("/api/v1/server-health"), {QStringLiteral("-u"), QStringLiteral("dave:dave-password")});
    EXPECT_EQ(health.m_status, 200);
    // The health object has exactly 15 fields, so adding or removing one breaks this check.
    EXPECT_EQ(health.json().size(), 15);
    // The version the binary reports must match this string exactly.
    EXPECT_EQ(health.json().value(QStringLiteral("serverVersion")).toString(), QStringLiteral("2.6.1.25082214"));

    // Bob reads Alice's message, answers in the room and in its discussion.
    const QString messagesPath = QStringLiteral("/api/v1/rooms/%1/messages").arg(roomId);
    // The page is read with Bob's cookie from the jar.
    const QJsonArray messages = get(messagesPath).json().value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messageWithText(messages, QStringLiteral("hello web")).value(QStringLiteral("userId")).toInteger(), kAlice);
    // Bob's post must reach Alice's binary connection as a created-message event.
    EXPECT_EQ(post(messagesPath, "{\"content\":\"hello binary\"}").m_status, 200);
    // Alice's incoming messages are taken until the event with Bob's text appears. The last one
    // taken is read as that event.
    const auto aliceSees = alice->takeUntil([](const csp::NetworkMessage& message) {
        return message.type() == csp::NetworkMessageType::TextMessageCreatedEvent
            && static_cast<const csp::TextMessageCreatedEvent&>(message).textMessage().text() == QStringLiteral("hello binary");
    });
    ASSERT_FALSE(aliceSees.isEmpty());
    EXPECT_EQ(aliceSees.last().staticCast<csp::TextMessageCreatedEvent>()->textMessage().userId(), kBob);
    // The discussion of Alice's message is addressed by its id.
    const QString commentsPath = QStringLiteral("/api/v1/messages/%1/comments").arg(aliceMessageId);
    EXPECT_EQ(post(commentsPath, "{\"content\":\"a comment from the web\"}").m_status, 200);
    const QJsonObject comments = get(commentsPath).json();
    EXPECT_EQ(comments.value(QStringLiteral("parentMessageId")).toInteger(), aliceMessageId);
    EXPECT_FALSE(messageWithText(comments.value(QStringLiteral("messages")).toArray(), QStringLiteral("a comment from the web")).isEmpty());

    // Log-out; the kept cookie no longer opens anything.
    const CurlAnswer loggedOut = post(QStringLiteral("/api/v1/logout"), "");
    EXPECT_EQ(loggedOut.m_status, 200);
    // The cookie is still sent from the jar, but its session has ended, so the server answers 401
    // and names the cookie in its text.
    const CurlAnswer after = get(QStringLiteral("/api/v1/rooms"));
    EXPECT_EQ(after.m_status, 401);
    EXPECT_EQ(after.errorText(), QStringLiteral("The session of the TalmexUserSessionId cookie has ended; please log in again"));
}

// Every subsystem in one process: a binary client and a web client post
// into one room at once, SIGTERM comes right after the last response, and the
// restarted server (no new first content: the database has users) serves both
// messages to both kinds of client.
TEST_F(WebApiEndToEndTest, BothClientsPostsSurviveASigtermRightAfterThem)
{
    // logIn's result is dereferenced at once here, so this test needs an answer to the log-in.
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    ASSERT_EQ(logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password"))->status(),
              LoginResponseStatus::Success);
    const qint64 roomId = publicRoomWithBob(alice.get(), QStringLiteral("Restart"));
    ASSERT_NE(roomId, -1);
    const QString messagesPath = QStringLiteral("/api/v1/rooms/%1/messages").arg(roomId);
    // Basic credentials on each call, so the web side needs no cookie across the restart.
    const QStringList asBob{QStringLiteral("-u"), QStringLiteral("bob:bob-password")};
    // The server's output goes with a failure, since a refused post is the first place a broken
    // web side shows.
    ASSERT_EQ(post(messagesPath, "{\"content\":\"from the web\"}", asBob).m_status, 200)
        << m_server.output().toStdString();
    const auto posted = alice->exchange<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
        csp::Request::nextRequestId(), roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
        QStringLiteral("from the binary client"), QByteArray()));
    ASSERT_FALSE(posted.isNull());
    // A default ResponseError compares equal only when the post carried no error, so the message
    // is stored.
    ASSERT_EQ(posted->error(), csp::ResponseError());

    // Per this test's opening comment, the restart's stop is a SIGTERM coming right after the last
    // answer, so both posts must already be durable.
    restartServer();

    // A new client is needed because the old connection ended with the server.
    const std::unique_ptr<BinaryProtocolClient> aliceAgain = newClient();
    ASSERT_EQ(logIn(*aliceAgain, QStringLiteral("alice"), QStringLiteral("alice-password"))->status(),
              LoginResponseStatus::Success);
    // Reads the room's latest messages over the binary protocol.
    const auto latest = aliceAgain->exchange<csp::LatestTextMessagesInRoomResponse>(
        csp::LatestTextMessagesInRoomRequest(csp::Request::nextRequestId(), roomId, 0, 10));
    ASSERT_FALSE(latest.isNull());
    QStringList texts;
    for (const TextMessage& message : latest->textMessages())
        texts.append(message.text());
    EXPECT_TRUE(texts.contains(QStringLiteral("from the web"))) << texts.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("from the binary client")));
    // The web side of the restarted server must serve the binary client's message too.
    const QJsonArray messages = get(messagesPath, asBob).json().value(QStringLiteral("messages")).toArray();
    EXPECT_FALSE(messageWithText(messages, QStringLiteral("from the binary client")).isEmpty());
    // A restarted server whose database already has users must not print the first-start account
    // text.
    EXPECT_FALSE(m_server.output().contains(QStringLiteral("Default accounts")));
}

// The web root serves its own files and refuses every tried way out of it with 404.
TEST_F(WebRootEndToEndTest, WebRootIsServedAndNotLeft)
{
    // The server may still be starting: a binary client waits for it.
    newClient();
    const CurlAnswer index = get(QStringLiteral("/"));
    EXPECT_EQ(index.m_status, 200);
    EXPECT_EQ(index.m_body, QByteArray("<p>the web client</p>"));
    // Plain dot segments, percent-encoded dots, an encoded slash and a leading "./". --path-as-is
    // keeps curl from collapsing them before they are sent.
    for (const QString& path : {QStringLiteral("/../secret.html"), QStringLiteral("/%2e%2e/secret.html"),
                                QStringLiteral("/..%2Fsecret.html"), QStringLiteral("/./../secret.html")}) {
        const CurlAnswer answer = get(path, {QStringLiteral("--path-as-is")});
        // Each must be 404 and must not leak the secret's text, whatever status another server
        // might give.
        EXPECT_EQ(answer.m_status, 404) << path.toStdString();
        EXPECT_FALSE(answer.m_body.contains("outside the root")) << path.toStdString();
    }
    // Backslashes go through rawExchange so that no client rewriting touches them.
    for (const QByteArray& target : {QByteArray("/..\\secret.html"), QByteArray("/web/..\\..\\secret.html")}) {
        const QByteArray answer = rawExchange("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 404")) << answer.toStdString();
        EXPECT_FALSE(answer.contains("outside the root"));
    }
}

// Every text message of a WebSocket, kept as JSON objects.
struct EventStreamClient {
    // The socket gets TLS without peer verification. Each text frame is parsed into m_events, and
    // a disconnect sets m_isClosed. open() only starts the handshake, so the state moves only
    // while Qt events are processed. An empty cookie sends no Cookie header at all.
    explicit EventStreamClient(quint16 port, const QByteArray& cookie)
    {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_webSocket.setSslConfiguration(ssl);
        QObject::connect(&m_webSocket, &QWebSocket::textMessageReceived,
                         [this](const QString& text) { m_events.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
        QObject::connect(&m_webSocket, &QWebSocket::disconnected, [this] { m_isClosed = true; });
        QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/api/v1/events").arg(port)));
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        m_webSocket.open(request);
    }
    // True only when the socket reaches the connected state without a close. An upgrade the server
    // refuses sets m_isClosed, and this returns false.
    bool waitForConnected()
    {
        return test_support::waitUntil([this] { return m_webSocket.state() == QAbstractSocket::ConnectedState || m_isClosed; })
            && !m_isClosed;
    }
    // The data of the first event of the type whose data the predicate
    // accepts; empty after the time-out.
    QJsonObject waitForEvent(const QString& type, const std::function<bool(const QJsonObject&)>& accepts)
    {
        QJsonObject found;
        test_support::waitUntil([&] {
            for (const QJsonObject& event : m_events) {
                const QJsonObject data = event.value(QStringLiteral("data")).toObject();
                if (event.value(QStringLiteral("type")).toString() == type && accepts(data)) {
                    found = data;
                    return true;
                }
            }
            return false;
        });
        // Stays empty when no matching event came before waitUntil gave up.
        return found;
    }

    // The socket lives as long as the client object and closes with it.
    QWebSocket m_webSocket;
    // Every text frame received, in arrival order. Nothing is ever removed.
    QList<QJsonObject> m_events;
    // Set on any disconnect, the server's close or a refused upgrade alike.
    bool m_isClosed = false;
};

// The event stream over a real WebSocket, and a shared file's upload, range download and checksum
// refusal, against the real server.
TEST_F(WebApiEndToEndTest, EventStreamAndSharedFilesOfTheRealServer)
{
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    ASSERT_FALSE(logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password")).isNull());
    const auto room = alice->exchange<csp::CreatePublicRoomResponse>(
        csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), QStringLiteral("Stream")));
    ASSERT_FALSE(room.isNull());
    const qint64 roomId = room->createdRoomId();
    ASSERT_FALSE(alice->exchange<csp::AddUserToPublicRoomResponse>(
                          csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), kBob, roomId))
                     .isNull());

    // Without a live session the upgrade is refused.
    EventStreamClient stranger(m_port, "TalmexUserSessionId=" + QByteArray(64, '0'));
    ASSERT_TRUE(test_support::waitUntil([&] { return stranger.m_isClosed; }));
    // The refusal must be a policy-violation close, not a dropped connection.
    EXPECT_EQ(stranger.m_webSocket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);

    const CurlAnswer loggedIn = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}");
    ASSERT_EQ(loggedIn.m_status, 200);
    // The stream authenticates with the cookie value the JSON log-in returned.
    EventStreamClient bob(m_port, "TalmexUserSessionId=" + loggedIn.json().value(QStringLiteral("userSessionId")).toString().toLatin1());
    ASSERT_TRUE(bob.waitForConnected());

    // Alice's binary post reaches the stream with the room's update.
    ASSERT_FALSE(alice->exchange<csp::CreateTextMessageResponse>(csp::CreateTextMessageRequest(
                          csp::Request::nextRequestId(), roomId, 0, TextMessageType::Regular, TextMarkupType::TextPlain,
                          QStringLiteral("to the stream"), QByteArray()))
                     .isNull());
    // Only the first message of each event's data is compared. QJsonArray::first on an empty array
    // gives an undefined value, which matches no text.
    EXPECT_FALSE(bob.waitForEvent(QStringLiteral("TextMessagesCreated"), [](const QJsonObject& data) {
        return data.value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("text")).toString()
            == QStringLiteral("to the stream");
    }).isEmpty());
    // The room update must name the room the post went to.
    EXPECT_FALSE(bob.waitForEvent(QStringLiteral("RoomUpdated"), [&](const QJsonObject& data) {
        return data.value(QStringLiteral("room")).toObject().value(QStringLiteral("roomId")).toInteger() == roomId;
    }).isEmpty());

    // Bob shares a file with curl; the stream shows it once it is ready; it
    // downloads whole and by range.
    const QString filePath = m_dir.filePath(QStringLiteral("notes.txt"));
    const QByteArray data = "notes shared from a script, downloaded back by range";
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    const QString sharePath = QStringLiteral("/api/v1/share-files?roomId=%1").arg(roomId);
    // Sends the message part as JSON and the file part with a Content-SHA1 header of the hex
    // digest given. The server checks the file's bytes against that digest.
    const auto share = [&](const QByteArray& sha1Hex) {
        return curl({QStringLiteral("-F"), QStringLiteral("message={\"content\":\"with a file\"};type=application/json"),
                     QStringLiteral("-F"),
                     QStringLiteral("file=@%1;filename=notes.txt;headers=\"Content-SHA1: %2\"").arg(filePath, QString::fromLatin1(sha1Hex)),
                     url(sharePath)});
    };
    // The true SHA-1 of the file, in 40 hex characters.
    const CurlAnswer shared = share(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    ASSERT_EQ(shared.m_status, 200) << shared.m_body.toStdString();
    // The attachment shows up in a later update of the message, once the server holds the file.
    // The predicate therefore waits for a non-empty attachment list.
    const QJsonObject updated = bob.waitForEvent(QStringLiteral("TextMessagesUpdated"), [](const QJsonObject& data) {
        return !data.value(QStringLiteral("messages")).toArray().first().toObject().value(QStringLiteral("attachments")).toArray().isEmpty();
    });
    const QJsonObject attachment = updated.value(QStringLiteral("messages")).toArray().first().toObject()
                                       .value(QStringLiteral("attachments")).toArray().first().toObject();
    ASSERT_EQ(attachment.value(QStringLiteral("fileName")).toString(), QStringLiteral("notes.txt"));
    // The download path is built from the attachment's id and file name.
    const QString filePathOnServer = QStringLiteral("/api/v1/attachments/%1/notes.txt").arg(attachment.value(QStringLiteral("attachmentId")).toInteger());
    const CurlAnswer whole = get(filePathOnServer);
    EXPECT_EQ(whole.m_status, 200);
    EXPECT_EQ(whole.m_body, data);
    // curl's range 6-11 is inclusive, so it covers 6 bytes, data.mid(6, 6), and the answer must be
    // 206 Partial Content.
    const CurlAnswer range = get(filePathOnServer, {QStringLiteral("-r"), QStringLiteral("6-11")});
    EXPECT_EQ(range.m_status, 206);
    EXPECT_EQ(range.m_body, data.mid(6, 6));

    // A wrong checksum is refused.
    const CurlAnswer wrong = share(QByteArray(40, 'f'));
    EXPECT_EQ(wrong.m_status, 400);
    EXPECT_EQ(wrong.errorText(), QStringLiteral("Attachment checksum mismatch"));

    // Log-out ends the session and so the stream, normally.
    EXPECT_EQ(post(QStringLiteral("/api/v1/logout"), "").m_status, 200);
    ASSERT_TRUE(test_support::waitUntil([&] { return bob.m_isClosed; }));
    // A session that ends by log-out closes its stream with the normal close code.
    EXPECT_EQ(bob.m_webSocket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

// A stream whose client reads nothing falls behind as the room's messages
// come; the server drops it then and there, with a reset, rather than
// keeping the connection (and what its kernel holds for it) while it waits
// for a client that may never read again: the client, reading at last, hears
// of the reset, not of an orderly close.
TEST_F(WebApiEndToEndTest, AStreamTooFarBehindIsResetAtOnce)
{
    // The stream's reader must fall behind while posts flood the room, and the server must reset
    // it.
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    ASSERT_FALSE(logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password")).isNull());
    const qint64 roomId = publicRoomWithBob(alice.get(), QStringLiteral("Flood"));
    ASSERT_GE(roomId, 0);
    const CurlAnswer loggedIn = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}");
    ASSERT_EQ(loggedIn.m_status, 200);
    // The upgrade is written by hand because the stream client must leave the answer unread. The
    // Cookie carries Bob's session from the JSON log-in.
    const QByteArray upgrade = "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\nCookie: TalmexUserSessionId="
        + loggedIn.json().value(QStringLiteral("userSessionId")).toString().toLatin1() + "\r\n\r\n";
    test_support::TlsCloseClient stream;
    // "none" sends no close of the client's own. The small receive buffer and the wait before
    // reading let the server's sends pile up until goOn.
    stream.start(m_port, upgrade, QStringLiteral("none"), {.receiveBufferSize = 4096, .waitsBeforeReading = true});
    // Posts in the room, each sent on the stream whole.
    const QByteArray content = "{\"content\":\"" + QByteArray(900000, 'x') + "\"}";
    // Posts use Basic credentials on fresh connections through rawExchange, apart from the
    // stream's connection.
    const QByteArray postRequest = "POST /api/v1/rooms/" + QByteArray::number(roomId)
        + "/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
        + QByteArray("bob:bob-password").toBase64() + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(content.size()) + "\r\n\r\n" + content;
    // Part of the server's log line for a dropped stream. The loop stops posting once it appears.
    const QString dropped = QStringLiteral("bytes behind; dropping it");
    // At most 100 posts of about 900 KB each. Each post must still be answered 200 while the
    // stream is stuck.
    for (int i = 0; i < 100 && !m_server.output().contains(dropped); ++i)
        ASSERT_TRUE(rawExchange(postRequest).startsWith("HTTP/1.1 200")) << i;
    // The drop may be logged after the last post, so the log is awaited for up to a minute.
    ASSERT_TRUE(m_server.waitForOutput(dropped, 60000));
    // Only now does the client start reading. It gets the 101 first, then the reset instead of
    // more frames.
    stream.goOn();
    ASSERT_TRUE(stream.waitForEnd(60000));
    EXPECT_TRUE(stream.received().startsWith("HTTP/1.1 101")) << stream.received().left(200).toStdString();
    // Errno 104 is ECONNRESET on Linux: the client saw a reset, not a TLS close_notify or a FIN.
    EXPECT_EQ(stream.ending(), QByteArray("ERROR [Errno 104] Connection reset by peer"))
        << stream.errorOutput().toStdString();
    // The server serves on.
    EXPECT_EQ(get(QStringLiteral("/api/v1/status")).m_status, 200);
}

// The server with LeakSanitizer on, as an administrator runs the test build:
// whatever it still holds when it quits ends it with exit code 1.
class LeakCheckedWebApiEndToEndTest : public WebApiEndToEndTest {
protected:
    // The variable goes into the server process's environment before the base SetUp. A QProcess
    // takes its environment when it starts.
    void SetUp() override
    {
        QProcessEnvironment env = m_server.process().processEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1"));
        m_server.process().setProcessEnvironment(env);
        WebApiEndToEndTest::SetUp();
    }
};

// Stops the server under LeakSanitizer while streams and half-done raw connections are open. A
// zero exit code means nothing was left held.
TEST_F(LeakCheckedWebApiEndToEndTest, SigtermWithOpenEventStreamsFreesThemAndExitsWithZero)
{
    const CurlAnswer loggedIn = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}");
    ASSERT_EQ(loggedIn.m_status, 200);
    const QByteArray cookie = "TalmexUserSessionId=" + loggedIn.json().value(QStringLiteral("userSessionId")).toString().toLatin1();
    std::vector<std::unique_ptr<EventStreamClient>> streams;
    // Six streams of the same session, each of which must connect before the next opens.
    for (int i = 0; i < 6; ++i) {
        streams.push_back(std::make_unique<EventStreamClient>(m_port, cookie));
        ASSERT_TRUE(streams.back()->waitForConnected()) << i;
    }
    // And raw clients that never answer the server's close: one refused
    // for its cookie, one closed for a frame without a mask; one whose
    // stream's head has not ended; one that reads nothing of its stream.
    const QByteArray upgrade = "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
                               + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    // In order: an upgrade with an unissued session cookie; an accepted upgrade followed by a
    // frame without a mask; a head that never ends; an accepted upgrade whose stream is never
    // read.
    const QList<QByteArray> rawStarts = {
        upgrade + "Cookie: TalmexUserSessionId=" + QByteArray(64, '0') + "\r\n\r\n",
        upgrade + "Cookie: " + cookie + "\r\n\r\n" + QByteArray("\x89\x02hi", 4),
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\n",
        upgrade + "Cookie: " + cookie + "\r\n\r\n",
    };
    std::vector<std::unique_ptr<QSslSocket>> raw;
    for (const QByteArray& start : rawStarts) {
        // The sockets stay in the vector, open and unread, until the test ends, so they are still
        // connected when the server stops.
        auto& socket = raw.emplace_back(std::make_unique<QSslSocket>());
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        ASSERT_TRUE(socket->waitForEncrypted(10000));
        socket->write(start);
        // Waiting for the bytes to be written makes sure each start has reached the server before
        // it is stopped.
        ASSERT_TRUE(socket->waitForBytesWritten(10000));
    }
    // The server answered those that it answers.
    for (int i : {0, 1, 3})
        ASSERT_TRUE(raw.at(i)->bytesAvailable() > 0 || raw.at(i)->waitForReadyRead(10000)) << i;
    // stopServer's result is the exit code. On a failure, the last 20000 characters of the
    // server's output show what was still held.
    EXPECT_EQ(stopServer(), 0) << m_server.output().right(20000).toStdString();
    // Every stream must have seen its close by then.
    EXPECT_TRUE(test_support::waitUntil([&] {
        return std::all_of(streams.begin(), streams.end(), [](const auto& stream) { return stream->m_isClosed; });
    }));
}

// An anonymous call's Origin of combining marks, up to the bound of a request
// head, is refused before any IDNA reads it: four such calls cost the server
// far less than the second of main-thread work each took when IDNA read it.
TEST_F(WebApiEndToEndTest, AnOriginOfCombiningMarksIsRefusedWithoutWorkThatGrowsWithItsSquare)
{
    // Waits for the server to accept connections before the CPU time is sampled.
    newClient();
    const QByteArray port = QByteArray::number(m_port);
    // U+0F73 takes 3 bytes in UTF-8, so 10700 of them make 32100 bytes.
    const QByteArray marks = QString(10700, QChar(0x0F73)).toUtf8();
    struct OriginCase {
        const char* m_name;
        QByteArray m_originAndHost;
    };
    // The second case cuts at byte 15000, that is exactly 5000 marks, so no character is split.
    // The third case's 300 letters exceed the 253 characters a DNS name may hold.
    const OriginCase cases[] = {
        {"marks", "Origin: https://a" + marks + "\r\nHost: 127.0.0.1:" + port},
        {"marks in the host too", "Origin: https://a" + marks.left(15000) + "\r\nHost: a" + marks.left(15000)},
        {"a host name longer than one can be",
         "Origin: https://" + QByteArray(300, 'a') + "\r\nHost: " + QByteArray(300, 'a')},
    };
    // The server's CPU seconds before the calls. The difference after them bounds the work the
    // refusals cost.
    const double cpuBefore = test_support::processCpuSeconds(m_server.processId());
    // Two rounds of three cases make six calls, four of them carrying marks.
    for (int round = 0; round < 2; ++round) {
        for (const OriginCase& originCase : cases) {
            const QByteArray answer = rawExchange("POST /api/v1/login HTTP/1.1\r\n" + originCase.m_originAndHost
                                                  + "\r\nContent-Length: 0\r\n\r\n");
            // Each anonymous log-in with such an Origin must be refused with 403.
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 403")) << originCase.m_name << ": " << answer.left(200).toStdString();
        }
    }
    const double cpuSeconds = test_support::processCpuSeconds(m_server.processId()) - cpuBefore;
    // Under one second for all six calls together.
    EXPECT_LT(cpuSeconds, 1.0);
    // The server's own page still logs in.
    const CurlAnswer own = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}",
                                {QStringLiteral("-H"), QStringLiteral("Origin: https://127.0.0.1:%1").arg(m_port)});
    EXPECT_EQ(own.m_status, 200) << own.m_body.toStdString();
}

// A public room without a name of its own (as a database may hold one) is
// shown by its members' names joined, cut to what a room's own name may hold
// however long the members' names are.
class NamelessRoomWebApiEndToEndTest : public WebApiEndToEndTest {
protected:
    // Alice's nickname length, far beyond the 1024 characters the display name is cut to.
    static constexpr qsizetype kNicknameLength = 60000;

    // Alice's nickname becomes 60000 'n's. A public room with an empty name holds Alice and Bob,
    // so the server must make its display name from the members.
    void prepareStorage(Engine* engine) override
    {
        WebApiEndToEndTest::prepareStorage(engine);
        const User alice = engine->userEngine()->getUserByUserId(kAlice);
        UserProperties properties = alice.properties();
        properties.m_nickname = QString(kNicknameLength, u'n');
        engine->userEngine()->updateUser(User(kAlice, alice.userName(), alice.passwordHash(), alice.status(), false,
                                              properties, 1, 1));
        // The room takes the next free id, kept in m_roomId.
        m_roomId = engine->roomEngine()->nextRoomId();
        engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QString(), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kAlice, m_roomId, UserToRoomRelationProperties()),
                                   UserToRoomRelation(kBob, m_roomId, UserToRoomRelationProperties())}));
    }

    // -1 until prepareStorage has made the room.
    qint64 m_roomId = -1;
};

TEST_F(NamelessRoomWebApiEndToEndTest, AJoinOfMembersNamesIsCutToWhatARoomNameHolds)
{
    ASSERT_EQ(post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}").m_status,
              200);
    const CurlAnswer rooms = get(QStringLiteral("/api/v1/rooms"));
    ASSERT_EQ(rooms.m_status, 200) << rooms.m_body.left(300).toStdString();
    const QJsonArray listed = rooms.json().value(QStringLiteral("rooms")).toArray();
    ASSERT_EQ(listed.size(), 1) << rooms.m_body.left(300).toStdString();
    const QString displayName = listed.first().toObject().value(QStringLiteral("displayName")).toString();
    // Exactly 1024 characters, all 'n'. The 60000-character nickname alone fills the cut, so no
    // other member's name reaches it.
    EXPECT_EQ(displayName.size(), 1024);
    EXPECT_EQ(displayName, QString(1024, u'n'));
}

// The resident memory of the process in KiB, from /proc; 0 when unknown.
qint64 residentKib(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

TEST_F(WebApiEndToEndTest, HostileRequestsAreRefusedWithTheServerUpAndItsMemoryBounded)
{
    // Waits for the server before the resident size is sampled.
    newClient();
    const QByteArray basic = "Authorization: Basic " + QByteArray("bob:bob-password").toBase64() + "\r\n";
    // An overlong target, an overlong header, a chunked body, a huge declared length, a space
    // before a header's colon, an unknown method, a multipart body past its declared length, and
    // 1000 headers.
    const QByteArray cases[] = {
        "GET /" + QByteArray(40000, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /api/v1/rooms HTTP/1.1\r\n" + QByteArray(200, 'X') + ": " + QByteArray(30000, 'y') + "\r\n\r\n",
        "POST /api/v1/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
        "POST /api/v1/login HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n",
        "POST /api/v1/login HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello",
        "BREW /pot HTTP/1.1\r\n\r\n",
        // A multipart body larger than its declared length, after good credentials.
        "POST /api/v1/share-files?roomId=1 HTTP/1.1\r\n" + basic
            + "Content-Type: multipart/form-data; boundary=B\r\nContent-Length: 10\r\n\r\n--B\r\n"
              "Content-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" + QByteArray(100000, 'z'),
        // Too many headers.
        "GET /api/v1/rooms HTTP/1.1\r\n" + QByteArray("A: b\r\n").repeated(1000) + "\r\n",
    };
    // Resident size before 3 rounds of 8 requests, 24 in all.
    const qint64 before = residentKib(m_server.processId());
    for (int round = 0; round < 3; ++round) {
        for (const QByteArray& request : cases) {
            // A request that is no HTTP (an unknown method) goes to the binary
            // protocol, which holds it silently until the log-in time-out.
            const QByteArray answer = rawExchange(request, 1000);
            // Closed without an answer, or at most a refusal: never served.
            EXPECT_FALSE(answer.startsWith("HTTP/1.1 200")) << request.left(60).constData();
        }
    }
    const qint64 after = residentKib(m_server.processId());
    // The server's growth stays under 64 MiB, counted in KiB as 64 * 1024.
    EXPECT_LT(after - before, 64 * 1024) << before << " KiB before, " << after << " KiB after";
    // Still serving.
    EXPECT_EQ(get(QStringLiteral("/api/v1/status"), {QStringLiteral("-u"), QStringLiteral("bob:bob-password")}).m_status, 200);
}

// TLS clients of the real server that read (almost) nothing of their answers.
struct NonReadingClients {
    // Each socket keeps at most 16384 bytes in Qt's read buffer. Beyond that the bytes stay with
    // the kernel, whose window then fills, and the server's writes stall. The connections only
    // start here, and waitForEncrypted waits for them.
    NonReadingClients(quint16 port, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QSslSocket>();
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->setReadBufferSize(16384);
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
            m_sockets.push_back(std::move(socket));
        }
    }
    // True once every socket has finished its handshake, or false after a minute.
    bool waitForEncrypted()
    {
        return test_support::waitUntil([this] {
            for (const auto& socket : m_sockets) {
                if (!socket->isEncrypted())
                    return false;
            }
            return true;
        }, 60000);
    }
    // The writes are queued here and go out as Qt processes the sockets.
    void sendToEach(const QByteArray& request)
    {
        for (const auto& socket : m_sockets)
            socket->write(request);
    }
    // Every client has the start of its answer.
    bool waitForAnswersToStart()
    {
        return test_support::waitUntil([this] {
            for (const auto& socket : m_sockets) {
                if (socket->bytesAvailable() == 0)
                    return false;
            }
            return true;
        }, 60000);
    }

    // Owned sockets. They close when the clients object goes out of scope.
    std::vector<std::unique_ptr<QSslSocket>> m_sockets;
};

// A web root with one 32 MiB file, made before the base SetUp.
class LargeStaticFileEndToEndTest : public WebApiEndToEndTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(webRoot()));
        QFile big(webRoot() + QStringLiteral("/big.js"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // resize extends the empty file to the full size with zero bytes.
        ASSERT_TRUE(big.resize(kBigFileSize));
        big.close();
        WebApiEndToEndTest::SetUp();
    }
    QStringList extraArguments() const override { return {QStringLiteral("--web-root-dir"), webRoot()}; }
    QString webRoot() const { return m_dir.filePath(QStringLiteral("web")); }

    // 32 MiB, that is 33554432 bytes.
    static constexpr qint64 kBigFileSize = 32 * 1024 * 1024;
};

TEST_F(LargeStaticFileEndToEndTest, AStaticFileGoesOutInPiecesAsItsClientReads)
{
    newClient();
    // Warm up: the first answers make the server's buffers.
    EXPECT_EQ(get(QStringLiteral("/big.js")).m_body.size(), kBigFileSize);
    // Ten clients that read at most 16 KiB each, so the server cannot send them the file whole.
    NonReadingClients clients(m_port, 10);
    ASSERT_TRUE(clients.waitForEncrypted());
    const qint64 before = residentKib(m_server.processId());
    clients.sendToEach("GET /big.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(clients.waitForAnswersToStart());
    // Ten copies of the file in memory would be 320 MiB.
    const qint64 after = residentKib(m_server.processId());
    // Growth must stay under 96 MiB, while ten copies of the file would be 320 MiB.
    EXPECT_LT(after - before, 96 * 1024) << before << " KiB before, " << after << " KiB after";
}

// Forty clients reset their connections right after asking. The server must keep serving, and must
// log the unwritten answers as one INFO record plus, possibly, lines saying others were left out.
TEST_F(WebApiEndToEndTest, ClientsThatLeaveBeforeTheirAnswerAreRecordedOnceAtAnOrdinaryLevel)
{
    newClient();
    // Forty connections, each of which leaves right after its request.
    NonReadingClients clients(m_port, 40);
    ASSERT_TRUE(clients.waitForEncrypted());
    // Each asks, then resets its connection before the answer is made.
    const QByteArray basic = "Authorization: Basic " + QByteArray("bob:bob-password").toBase64() + "\r\n";
    for (const auto& socket : clients.m_sockets) {
        // Each request carries Bob's Basic credentials, so the server builds a real answer for it.
        socket->write("GET /api/v1/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n" + basic + "\r\n");
        socket->flush();
        // Linger on with a zero time-out makes closing the socket send a reset instead of a FIN.
        const linger resetAtClose{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetAtClose, sizeof resetAtClose);
        // abort closes the descriptor at once, so the reset goes out while the answer is still
        // being made.
        socket->abort();
    }
    // The server is still serving once it has seen them go.
    EXPECT_EQ(get(QStringLiteral("/api/v1/status"), {QStringLiteral("-u"), QStringLiteral("bob:bob-password")}).m_status,
              200);
    // Waits for the first record of an answer not written whole.
    ASSERT_TRUE(m_server.waitForOutput(QStringLiteral("HTTP answer to 127.0.0.1 not written whole")));
    const QStringList lines = m_server.output().split(QLatin1Char('\n'));
    qsizetype records = 0;
    for (const QString& line : lines) {
        // No record from HttpResponseStreamWriter may be CRITICAL.
        EXPECT_FALSE(line.contains(QLatin1String("CRITICAL")) && line.contains(QLatin1String("HttpResponseStreamWriter")))
            << line.toStdString();
        // Lines that say others were "left out" are summaries and are not counted as records.
        if (line.contains(QLatin1String("not written whole")) && !line.contains(QLatin1String("left out"))) {
            ++records;
            EXPECT_TRUE(line.contains(QLatin1String(" INFO "))) << line.toStdString();
        }
    }
    // Exactly one record, however many of the forty connections left.
    EXPECT_EQ(records, 1) << m_server.output().right(5000).toStdString();
}

// Drives the page in headless Chromium through a node script, while Alice's binary client must
// hear the post the page makes.
TEST_F(BrowserEndToEndTest, HeadlessChromiumLogsInOpensTheStreamAndSeesItsMessageArrive)
{
    const QString browserDir = QStringLiteral(TALMEX_BROWSER_TEST_DIR);
    // The test stops at once with a pointer to the setup script when puppeteer-core or Chromium is
    // missing.
    ASSERT_TRUE(QFileInfo::exists(browserDir + QStringLiteral("/node_modules/puppeteer-core")))
        << "run scripts/install-deps.sh (npm ci of the browser test)";
    ASSERT_TRUE(QFileInfo::exists(QStringLiteral("/usr/bin/chromium"))) << "run scripts/install-deps.sh (chromium)";

    // Alice makes a room with Bob on the binary protocol; Bob uses the page.
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    ASSERT_FALSE(logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password")).isNull());
    const auto room = alice->exchange<csp::CreatePublicRoomResponse>(
        csp::CreatePublicRoomRequest(csp::Request::nextRequestId(), QStringLiteral("Browser")));
    ASSERT_FALSE(room.isNull());
    ASSERT_FALSE(alice->exchange<csp::AddUserToPublicRoomResponse>(
                          csp::AddUserToPublicRoomRequest(csp::Request::nextRequestId(), kBob, room->createdRoomId()))
                     .isNull());

    // Output goes under the working directory. The old screenshot is removed so that a stale file
    // cannot pass the size check.
    const QString outputDir = QDir::current().filePath(QStringLiteral("browser-test-output"));
    ASSERT_TRUE(QDir().mkpath(outputDir));
    QFile::remove(outputDir + QStringLiteral("/browser-test.png"));
    const QString text = QStringLiteral("hello from Chromium");
    QProcess node;
    node.setWorkingDirectory(browserDir);
    node.setProcessChannelMode(QProcess::MergedChannels);
    // The script gets the page's URL, Bob's credentials, the room id, the text to post and the
    // output directory, in this order.
    node.start(QStringLiteral("node"),
               {browserDir + QStringLiteral("/browser-test.mjs"), url(QStringLiteral("/browser-test.html")),
                QStringLiteral("bob"), QStringLiteral("bob-password"), QString::number(room->createdRoomId()), text,
                outputDir});
    // Two minutes for the whole browser run.
    ASSERT_TRUE(node.waitForFinished(120000));
    // Standard error is merged into this output, so a failure shows both streams.
    const QByteArray output = node.readAll();
    EXPECT_EQ(node.exitCode(), 0) << output.toStdString();
    // The script must report the posted text as shown on the page.
    EXPECT_TRUE(output.contains("shown: [\"hello from Chromium\"]")) << output.toStdString();
    EXPECT_GT(QFileInfo(outputDir + QStringLiteral("/browser-test.png")).size(), 0);

    // The binary client hears of the browser's post like of any other.
    const auto aliceSees = alice->takeUntil([&](const csp::NetworkMessage& message) {
        return message.type() == csp::NetworkMessageType::TextMessageCreatedEvent
            && static_cast<const csp::TextMessageCreatedEvent&>(message).textMessage().text() == text;
    });
    EXPECT_FALSE(aliceSees.isEmpty());
}

namespace {

// Carol, like a default account, must change her password first.
class WebAccountsEndToEndTest : public WebApiEndToEndTest {
protected:
    // Carol's flag to change her password first is set in storage before the server starts.
    void prepareStorage(Engine* engine) override
    {
        WebApiEndToEndTest::prepareStorage(engine);
        const User carol = engine->userEngine()->getUserByUserId(kCarol);
        UserProperties mustChange = carol.properties();
        mustChange.m_isUserForcedToChangeItsPassword = true;
        engine->userEngine()->updateUser(User(kCarol, carol.userName(), carol.passwordHash(), carol.status(), false,
                                              mustChange, 1, 2));
    }

    // Returns "name:password" for curl's -u, which does the Base64 encoding itself.
    QString basic(const QString& userName, const QString& password) const
    {
        return userName + QLatin1Char(':') + password;
    }
};

} // namespace

// The web road takes the password only, Basic or JSON log-in alike; the
// stored hash still opens a binary session.
TEST_F(WebAccountsEndToEndTest, TheStoredHashIsNoPasswordOnTheWeb)
{
    // The stored form of Alice's password, tried as if it were the password.
    const QString hash = User::hashPassword(QStringLiteral("alice-password"));
    // The hash is refused both with Basic credentials and on the JSON log-in, while the real
    // password opens the same call.
    EXPECT_EQ(get(QStringLiteral("/api/v1/users"), {QStringLiteral("-u"), basic(QStringLiteral("alice"), hash)}).m_status,
              401);
    EXPECT_EQ(post(QStringLiteral("/api/v1/login"), "{\"userName\":\"alice\",\"password\":\"" + hash.toLatin1() + "\"}")
                  .m_status,
              401);
    EXPECT_EQ(get(QStringLiteral("/api/v1/users"),
                  {QStringLiteral("-u"), basic(QStringLiteral("alice"), QStringLiteral("alice-password"))})
                  .m_status,
              200);
    const std::unique_ptr<BinaryProtocolClient> binary = newClient();
    // The binary log-in still takes the hash.
    EXPECT_EQ(logIn(*binary, QStringLiteral("alice"), hash)->status(), LoginResponseStatus::Success);
}

// A user who must change its password is told so on the web, with the right
// password, and gets neither data nor a session cookie.
TEST_F(WebAccountsEndToEndTest, AUserWhoMustChangeItsPasswordIsSentToAClient)
{
    // The exact text a user with the flag gets on the web.
    const QString text = QStringLiteral("The password must first be changed from a desktop or mobile client.");
    const CurlAnswer basicCall =
        get(QStringLiteral("/api/v1/rooms"), {QStringLiteral("-u"), basic(QStringLiteral("carol"), QStringLiteral("carol-password"))});
    // Basic and JSON alike answer 401 with that text and serve no data.
    EXPECT_EQ(basicCall.m_status, 401);
    EXPECT_EQ(basicCall.errorText(), text);
    const CurlAnswer logIn = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"carol\",\"password\":\"carol-password\"}");
    EXPECT_EQ(logIn.m_status, 401);
    EXPECT_EQ(logIn.errorText(), text);
    // The refused log-in must set no session cookie.
    EXPECT_FALSE(logIn.m_headers.contains("Set-Cookie")) << logIn.m_headers.toStdString();
    // A wrong password learns nothing of it.
    const CurlAnswer wrong = post(QStringLiteral("/api/v1/login"), "{\"userName\":\"carol\",\"password\":\"guess\"}");
    EXPECT_EQ(wrong.m_status, 401);
    // A wrong password gets another text, so only someone who knows the right password learns of
    // the flag.
    EXPECT_NE(wrong.errorText(), text);
}

// The session of a binary log-in of such a user opens nothing on the web
// either: neither a Bearer call nor the event stream.
TEST_F(WebAccountsEndToEndTest, ABinarySessionOfAUserWhoMustChangeItsPasswordOpensNothingOnTheWeb)
{
    // Carol's binary log-in succeeds despite the flag. The session it opens must still open
    // nothing on the web.
    const std::unique_ptr<BinaryProtocolClient> carol = newClient();
    const auto login = logIn(*carol, QStringLiteral("carol"), QStringLiteral("carol-password"));
    ASSERT_FALSE(login.isNull());
    ASSERT_EQ(login->status(), LoginResponseStatus::Success);
    // The session id as hex, the form that both Bearer and the cookie carry.
    const QByteArray hex = login->userSessionId().toHex();
    EXPECT_EQ(get(QStringLiteral("/api/v1/status"), {QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(hex)})
                  .m_status,
              401);
    EventStreamClient stream(m_port, "TalmexUserSessionId=" + hex);
    ASSERT_TRUE(test_support::waitUntil([&] { return stream.m_isClosed; })) << "the stream stayed open";
    EXPECT_EQ(stream.m_webSocket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // A refused stream delivers no event before its close.
    EXPECT_TRUE(stream.m_events.isEmpty());
}

// A binary session opened with the stored hash serves no web call either,
// Bearer or event stream; one opened with the password does.
TEST_F(WebAccountsEndToEndTest, ABinarySessionOpenedWithTheStoredHashOpensNothingOnTheWeb)
{
    // A password log-in serves Bearer calls and keeps a stream open. A log-in with the hash gets
    // 401 and a closed stream.
    const struct {
        QString secret;
        int status;
        bool streamStaysOpen;
    } cases[] = {
        {QStringLiteral("alice-password"), 200, true},
        {User::hashPassword(QStringLiteral("alice-password")), 401, false},
    };
    for (const auto& c : cases) {
        // The expected status tells the two cases apart in failure messages.
        SCOPED_TRACE(c.status);
        const std::unique_ptr<BinaryProtocolClient> alice = newClient();
        const auto login = logIn(*alice, QStringLiteral("alice"), c.secret);
        ASSERT_FALSE(login.isNull());
        ASSERT_EQ(login->status(), LoginResponseStatus::Success);
        const QByteArray hex = login->userSessionId().toHex();
        EXPECT_EQ(get(QStringLiteral("/api/v1/status"),
                      {QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(hex)})
                      .m_status,
                  c.status);
        EventStreamClient stream(m_port, "TalmexUserSessionId=" + hex);
        if (c.streamStaysOpen) {
            EXPECT_TRUE(stream.waitForConnected());
        } else {
            ASSERT_TRUE(test_support::waitUntil([&] { return stream.m_isClosed; })) << "the stream stayed open";
            EXPECT_EQ(stream.m_webSocket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        }
    }
}

// A session opened with the stored hash gets no web API token, an
// administrator's neither; a token got with the password is taken back by a
// new password or a new name of its user, in the same commit.
TEST_F(WebAccountsEndToEndTest, WebApiTokensNeedThePasswordAndEndWithItOrWithTheName)
{
    // Asks the server for a web API access token for the given user.
    const auto renew = [](BinaryProtocolClient& client, qint64 userId) {
        return client.exchange<csp::RenewWebApiAccessTokenResponse>(
            csp::RenewWebApiAccessTokenRequest(csp::Request::nextRequestId(), userId, 0));
    };
    // The exact explanation the server error event carries.
    const QString refusal = QStringLiteral(
        "The session was opened without the password: log in with the password to get a web API access token");
    // Alice and then Dave each log in with their password's hash. Both sessions ask for Alice's
    // token, and both must be refused.
    for (const auto& [name, password] : {std::pair{QStringLiteral("alice"), QStringLiteral("alice-password")},
                                         std::pair{QStringLiteral("dave"), QStringLiteral("dave-password")}}) {
        SCOPED_TRACE(name.toStdString());
        const std::unique_ptr<BinaryProtocolClient> withHash = newClient();
        ASSERT_EQ(logIn(*withHash, name, User::hashPassword(password))->status(), LoginResponseStatus::Success);
        // The answer type has no error: the refusal is a server error event.
        withHash->send(csp::RenewWebApiAccessTokenRequest(csp::Request::nextRequestId(), kAlice, 0));
        // The refusal comes as a server error event, so messages are taken until either that event
        // or a real response arrives. The last one taken must be the error.
        const auto answered = withHash->takeUntil([](const csp::NetworkMessage& message) {
            return message.type() == csp::NetworkMessageType::ServerErrorEvent
                || message.type() == csp::NetworkMessageType::RenewWebApiAccessTokenResponse;
        });
        ASSERT_FALSE(answered.isEmpty());
        ASSERT_EQ(answered.last()->type(), csp::NetworkMessageType::ServerErrorEvent);
        EXPECT_EQ(static_cast<const csp::ServerErrorEvent&>(*answered.last()).explanation(), refusal);
    }

    // Dave's session makes the changes below over the binary protocol.
    const std::unique_ptr<BinaryProtocolClient> dave = loggedInClient(QStringLiteral("dave"));
    // A Bearer header with the token in hex.
    const auto bearer = [](const QByteArray& token) {
        return QStringList{QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + QString::fromLatin1(token.toHex())};
    };
    // m_password is Alice's password when the step begins. The reset comes first and sets
    // "Alice-new!pass1", which is what the rename step logs in with, so the order matters.
    struct Change {
        const char* m_name;
        QString m_password;
        std::function<csp::Request*()> m_make;
    };
    const Change changes[] = {
        {"password reset", QStringLiteral("alice-password"),
         [] { return new csp::SetUserPasswordRequest(csp::Request::nextRequestId(), kAlice, QString(), QStringLiteral("Alice-new!pass1")); }},
        {"rename", QStringLiteral("Alice-new!pass1"),
         [] { return new csp::SetUserNameRequest(csp::Request::nextRequestId(), kAlice, QStringLiteral("alicia")); }},
    };
    // Each step gets a token with the password, checks that it opens the rooms, changes Alice
    // through Dave, and checks that the same token is refused.
    for (const Change& change : changes) {
        SCOPED_TRACE(change.m_name);
        const std::unique_ptr<BinaryProtocolClient> alice = newClient();
        ASSERT_EQ(logIn(*alice, QStringLiteral("alice"), change.m_password)->status(), LoginResponseStatus::Success);
        const auto granted = renew(*alice, kAlice);
        ASSERT_FALSE(granted.isNull());
        ASSERT_FALSE(granted->webApiAccessToken().isEmpty());
        EXPECT_EQ(get(QStringLiteral("/api/v1/rooms"), bearer(granted->webApiAccessToken())).m_status, 200);
        // The request that m_make allocates is owned here and freed at the end of the step.
        const std::unique_ptr<csp::Request> request(change.m_make());
        dave->send(*request);
        // Dave's messages are taken until the response with this request's id arrives. An empty
        // error text means the change was made.
        const auto answered = dave->takeUntil([&](const csp::NetworkMessage& message) {
            return message.isResponse() && static_cast<const csp::Response&>(message).requestId() == request->requestId();
        });
        ASSERT_FALSE(answered.isEmpty());
        EXPECT_TRUE(static_cast<const csp::Response&>(*answered.last()).error().errorText().isEmpty());
        // The token that worked before the change must now be refused with the renewal text.
        const CurlAnswer after = get(QStringLiteral("/api/v1/rooms"), bearer(granted->webApiAccessToken()));
        EXPECT_EQ(after.m_status, 401);
        EXPECT_EQ(after.errorText(), QStringLiteral("Wrong Bearer, please renew Web API Access Token"));
    }
}

// Failed log-ins lock a name only for the address they came from, on every
// road; only the hourly limit of all addresses together locks it for
// everyone.
TEST_F(WebAccountsEndToEndTest, FailedLogInsLockANameForTheirAddressOnlyUntilTheHourlyLimitOfAll)
{
    // Default limits, read from the server's own type, so the counts follow whatever values it
    // holds.
    const LoginThrottleLimits limits;
    // Fails bob's log-in the given number of times from one source address. An ASSERT inside the
    // lambda ends only the lambda, and the test goes on.
    const auto failFrom = [&](const QString& address, int times) {
        const std::unique_ptr<BinaryProtocolClient> guesser = newClient(address);
        for (int i = 0; i < times; ++i) {
            const auto refused = logIn(*guesser, QStringLiteral("bob"), QStringLiteral("guess-%1").arg(i));
            ASSERT_FALSE(refused.isNull());
            ASSERT_EQ(refused->status(), LoginResponseStatus::InvalidPasswordError);
        }
    };
    // Whether bob's right password gets in from the address on the binary
    // log-in, with Basic credentials and on the JSON log-in.
    const auto roadsFrom = [&](const QString& address) {
        const std::unique_ptr<BinaryProtocolClient> binary = newClient(address);
        const QStringList from = {QStringLiteral("--interface"), address};
        return QList<bool>{
            logIn(*binary, QStringLiteral("bob"), QStringLiteral("bob-password"))->status() == LoginResponseStatus::Success,
            get(QStringLiteral("/api/v1/rooms"), from + QStringList{QStringLiteral("-u"), QStringLiteral("bob:bob-password")})
                    .m_status
                == 200,
            post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}", from).m_status
                == 200,
        };
    };
    const QList<bool> allOpen = {true, true, true};
    const QList<bool> allLocked = {false, false, false};

    failFrom(QStringLiteral("127.0.0.1"), limits.m_maxFailuresPerUserNameFromAddress);
    EXPECT_EQ(roadsFrom(QStringLiteral("127.0.0.1")), allLocked);
    EXPECT_EQ(roadsFrom(QStringLiteral("127.0.0.2")), allOpen);

    // The rest of the hourly limit from further addresses, each under its own.
    int failures = limits.m_maxFailuresPerUserNameFromAddress;
    // Each further address fails at most the per-address limit. With limits of 5 and 20, for
    // example, addresses .10, .11 and .12 fail 5 each, bringing the total from 5 to 20.
    for (int host = 10; failures < limits.m_maxFailuresPerUserName; ++host) {
        const int times = std::min(limits.m_maxFailuresPerUserNameFromAddress, limits.m_maxFailuresPerUserName - failures);
        failFrom(QStringLiteral("127.0.0.%1").arg(host), times);
        failures += times;
        // Once, after the first further address and while still under the total, a fresh address
        // must still get in.
        if (failures < limits.m_maxFailuresPerUserName && host == 10) {
            EXPECT_EQ(roadsFrom(QStringLiteral("127.0.0.3")), allOpen);
        }
    }
    // After the total for the name is reached, even a fresh address is locked out on every road.
    EXPECT_EQ(roadsFrom(QStringLiteral("127.0.0.4")), allLocked);
    EXPECT_TRUE(m_server.waitForOutput(
        QStringLiteral("Too many failed log-ins for user name \"bob\" from all addresses")));
    // Other names are not touched.
    const std::unique_ptr<BinaryProtocolClient> dave = newClient(QStringLiteral("127.0.0.4"));
    // The lock is per name: Dave gets in from the same address.
    EXPECT_EQ(logIn(*dave, QStringLiteral("dave"), QStringLiteral("dave-password"))->status(), LoginResponseStatus::Success);
}

namespace {

// The answers read from one kept-alive connection, each by its length.
QList<QPair<int, QByteArray>> readAnswers(QSslSocket* socket, qsizetype count)
{
    QList<QPair<int, QByteArray>> answers;
    QByteArray buffer;
    while (answers.size() < count) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = buffer.left(headEnd);
            // The search runs on a lowercased copy, so the header's case does not matter. Its 15
            // characters are skipped below.
            const qsizetype at = head.toLower().indexOf("content-length:");
            const qsizetype lineEnd = head.indexOf("\r\n", at);
            const qsizetype length =
                at < 0 ? 0 : head.mid(at + 15, (lineEnd < 0 ? head.size() : lineEnd) - at - 15).trimmed().toLongLong();
            // A whole answer is cut off the buffer and the next one is parsed before any further
            // wait.
            if (buffer.size() >= headEnd + 4 + length) {
                // Characters 9 to 11 of "HTTP/1.1 200 OK" hold the status, since "HTTP/1.1 " is 9
                // characters.
                answers.append({head.mid(9, 3).toInt(), buffer.mid(headEnd + 4, length)});
                buffer.remove(0, headEnd + 4 + length);
                continue;
            }
        }
        if (!socket->waitForReadyRead(30000))
            break;
        buffer += socket->readAll();
    }
    return answers;
}

} // namespace

// Reads and writes pipelined on kept-alive connections, beside clients that
// leave with a read queued: each read answers in its place and sees every
// write its connection made before it.
TEST_F(WebApiEndToEndTest, PipelinedReadsAndWritesAnswerInOrderAndSeeTheWritesBeforeThem)
{
    // Six kept connections each pipeline eight pairs of post and read, while six others send reads
    // and then abort.
    const std::unique_ptr<BinaryProtocolClient> alice = newClient();
    ASSERT_EQ(logIn(*alice, QStringLiteral("alice"), QStringLiteral("alice-password"))->status(),
              LoginResponseStatus::Success);
    const qint64 roomId = publicRoomWithBob(alice.get(), QStringLiteral("Pipelined"));
    ASSERT_NE(roomId, -1);
    const QByteArray path = QStringLiteral("/api/v1/rooms/%1/messages").arg(roomId).toLatin1();
    const QByteArray basic = "Authorization: Basic " + QByteArray("bob:bob-password").toBase64() + "\r\n";
    // With 6 connections of 8 rounds, the room gets 48 posts, fewer than the reads' limit of 1000.
    constexpr int kConnections = 6;
    constexpr int kRounds = 8;
    std::vector<std::unique_ptr<QSslSocket>> sockets;
    std::vector<std::unique_ptr<QSslSocket>> leaving;
    // Connections are opened alternately into the two groups, 12 in all.
    for (int c = 0; c < 2 * kConnections; ++c) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        ASSERT_TRUE(socket->waitForEncrypted(30000));
        (c % 2 ? leaving : sockets).push_back(std::move(socket));
    }
    // Each kept connection sends its 16 requests in one write, so the server gets them pipelined.
    for (int c = 0; c < kConnections; ++c) {
        QByteArray requests;
        for (int r = 0; r < kRounds; ++r) {
            // Texts such as "c2-5" name the connection and the round.
            const QByteArray body = "{\"content\":\"c" + QByteArray::number(c) + "-" + QByteArray::number(r) + "\"}";
            requests += "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + basic
                + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                + body;
            requests += "GET " + path + "?limit=1000 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + basic + "\r\n";
        }
        sockets[c]->write(requests);
        sockets[c]->flush();
        // Three reads, then an abort with the reads possibly still queued on the server.
        leaving[c]->write(QByteArray("GET " + path + "?limit=1000 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + basic + "\r\n")
                              .repeated(3));
        leaving[c]->flush();
        leaving[c]->abort();
    }
    for (int c = 0; c < kConnections; ++c) {
        SCOPED_TRACE(c);
        // Sixteen answers in order: even places answer posts, odd places answer reads.
        const auto answers = readAnswers(sockets[c].get(), 2 * kRounds);
        ASSERT_EQ(answers.size(), 2 * kRounds) << sockets[c]->errorString().toStdString();
        for (int r = 0; r < kRounds; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(answers[2 * r].first, 200) << answers[2 * r].second.toStdString();
            EXPECT_EQ(answers[2 * r + 1].first, 200);
            const QJsonArray messages =
                QJsonDocument::fromJson(answers[2 * r + 1].second).object().value(QStringLiteral("messages")).toArray();
            // The read of round r must see this connection's posts of rounds 0 to r.
            for (int seen = 0; seen <= r; ++seen) {
                EXPECT_FALSE(messageWithText(messages, QStringLiteral("c%1-%2").arg(c).arg(seen)).isEmpty())
                    << answers[2 * r + 1].second.toStdString();
            }
        }
    }
}

// Alice's picture is stored before the server starts: the server makes its
// thumbnail off the main thread when it is first asked for, and the download
// answers once it is made.
class StoredPictureWebEndToEndTest : public WebApiEndToEndTest {
protected:
    // A 1024 by 1024 dark cyan PNG is stored as Alice's picture before the server starts.
    void prepareStorage(Engine* engine) override
    {
        WebApiEndToEndTest::prepareStorage(engine);
        QImage image(1024, 1024, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        engine->userPictureEngine()->setUserPicture(kAlice, png, UserPictureProperties());
    }
};

TEST_F(StoredPictureWebEndToEndTest, TheThumbnailOfAStoredPictureIsDownloadedOnceMade)
{
    ASSERT_EQ(post(QStringLiteral("/api/v1/login"), "{\"userName\":\"bob\",\"password\":\"bob-password\"}").m_status,
              200);
    // With the jar's cookie, the first request for the thumbnail must wait until it is made, then
    // answer 200.
    const CurlAnswer thumbnail = get(QStringLiteral("/api/v1/users/%1/thumbnail.jpg").arg(kAlice));
    ASSERT_EQ(thumbnail.m_status, 200) << thumbnail.m_body.toStdString();
    EXPECT_TRUE(thumbnail.m_headers.toLower().contains("content-type: image/jpeg")) << thumbnail.m_headers.toStdString();
    const QImage image = QImage::fromData(thumbnail.m_body, "JPEG");
    // The thumbnail is 64 by 64 pixels.
    EXPECT_EQ(image.size(), QSize(64, 64));
    // JPEG is lossy, so the centre pixel's green may differ from dark cyan's by up to 8.
    EXPECT_NEAR(image.pixelColor(32, 32).green(), QColor(Qt::darkCyan).green(), 8);
    // Carol has no picture.
    EXPECT_EQ(get(QStringLiteral("/api/v1/users/%1/thumbnail.jpg").arg(kCarol)).m_status, 404);
}

} // namespace talmex_server_app_test
