// The route table, log-in and log-out, and the message calls, on the real
// server core over TLS.
#include "TestUtil.h"
#include "WebInterfaceFixture.h"

#include <QJsonArray>
#include <QSslSocket>
#include <QJsonDocument>

namespace {

// One row of the route table test: the method and target of the request line, the status wanted,
// and the error text wanted, which is empty where the answer must carry none.
struct RouteCase {
    const char* m_method;
    const char* m_target;
    int m_status;
    QString m_errorText;
    // A key the answer must carry; empty for none.
    QString m_key;
};

class WebRoutesTest : public WebInterfaceFixture {};

// Returns the first message in the page's messages array whose text equals text exactly. When none
// matches, it records a non-fatal failure and returns an empty object. The caller then goes on,
// and its checks on the fields fail, since an absent field reads as 0 or an empty string, instead
// of the test stopping.
QJsonObject messageWithText(const QJsonObject& page, const QString& text)
{
    for (const QJsonValue& message : page.value(QStringLiteral("messages")).toArray()) {
        if (message.toObject().value(QStringLiteral("text")).toString() == text)
            return message.toObject();
    }
    ADD_FAILURE() << "no message " << text.toStdString();
    return QJsonObject();
}

} // namespace

TEST_F(WebRoutesTest, RouteTableMethodsCaseAndUnknownRoutes)
{
    const QString wrongPath = QStringLiteral("Wrong request path");
    const QString notFound = QStringLiteral("No such room, message or attachment, or you may not do this with it");
    const QString negative = QStringLiteral("The query parameters cursor, parent and limit must not be negative");
    // Each row is sent on its own connection. Paths match exactly: another case (Rooms), another
    // version (v2), a trailing slash or an unknown tail all give the one wrong-path text. So does
    // a known path with a method it does not take, such as PUT on messages or GET on login.
    const QList<RouteCase> cases = {
        {"GET", "/api/v1/login", 400, wrongPath, ""},
        {"GET", "/api/v1/server-health", 200, "", "serverVersion"},
        {"GET", "/api/v1/rooms", 200, "", "rooms"},
        {"GET", "/api/v1/users", 200, "", "users"},
        {"GET", "/api/v1/status", 200, "", "userId"},
        {"GET", "/api/v1/rooms/10/messages", 200, "", "messages"},
        {"GET", "/api/v1/rooms/10/messages?direction=backward&limit=5000", 200, "", "messages"},
        {"PUT", "/api/v1/rooms/10/messages", 400, wrongPath, ""},
        {"GET", "/api/v1/Rooms", 400, wrongPath, ""},
        {"GET", "/api/v2/rooms", 400, wrongPath, ""},
        {"GET", "/api/v1/rooms/", 400, wrongPath, ""},
        {"GET", "/api/v1/messages/100/comments", 200, "", "parentMessageId"},
        {"GET", "/api/v1/attachments/5/a/b", 400, wrongPath, ""},
        // An id beyond qint64, negative cursors, parents and limits: no
        // request, and a text that says why.
        {"GET", "/api/v1/rooms/99999999999999999999/messages", 400,
         "The id in the path is not a whole number within 64 bits", ""},
        {"GET", "/api/v1/rooms/10/messages?cursor=-5", 400, negative, ""},
        {"GET", "/api/v1/rooms/10/messages?limit=-1", 400, negative, ""},
        {"GET", "/api/v1/rooms/10/messages?parent=-1", 400, negative, ""},
        {"GET", "/api/v1/messages/100/comments?limit=-1", 400, negative, ""},
        // Negative even where too long for the ranges they are read in.
        {"GET", "/api/v1/rooms/10/messages?limit=-5000000000", 400, negative, ""},
        {"GET", "/api/v1/rooms/10/messages?cursor=-99999999999999999999", 400, negative, ""},
        {"GET", "/api/v1/users/1/thumbnail.jpg", 404, "No picture of this user", ""},
        {"GET", "/api/v1/attachments/999", 404, notFound, ""},
        // Ids that do not exist, and what the caller may not reach, are not
        // found; nothing of the server's inside shows.
        {"DELETE", "/api/v1/messages/100", 404, notFound, ""},
        {"GET", "/api/v1/rooms/999/messages", 404, notFound, ""},
        {"GET", "/api/v1/messages/999/comments", 404, notFound, ""},
        {"GET", "/api/v1/attachments/999/notes.txt", 404, notFound, ""},
    };
    for (const RouteCase& routeCase : cases) {
        // The administrator may read the health; the outsider may delete no
        // one's message.
        const WebTestAnswer answer =
            connectWebClient()->request(routeCase.m_method, routeCase.m_target,
                                        {basicHeaderOf(QByteArray(routeCase.m_method) == "DELETE" ? test_db::kOutsider
                                                                                                   : test_db::kAdmin)});
        const std::string name = std::string(routeCase.m_method) + " " + routeCase.m_target;
        EXPECT_EQ(answer.m_status, routeCase.m_status) << name << answer.m_body.toStdString();
        EXPECT_EQ(answer.errorText(), routeCase.m_errorText) << name;
        // Error and not-found answers are JSON too, in every row of the table.
        EXPECT_EQ(answer.m_headers.value("content-type"), QByteArray("application/json")) << name;
        // Error rows leave m_key empty and are checked for their status and text alone.
        if (!routeCase.m_key.isEmpty())
            EXPECT_TRUE(answer.json().contains(routeCase.m_key)) << name;
    }
}

TEST_F(WebRoutesTest, OptionsAnswersTheSharedHeadersWithoutAuthentication)
{
    // No Authorization header is sent, yet the answer is 200 with an empty body.
    const WebTestAnswer answer = connectWebClient()->request("OPTIONS", "/api/v1/rooms");
    EXPECT_EQ(answer.m_status, 200);
    EXPECT_TRUE(answer.m_body.isEmpty());
    // Both lists are compared as whole strings, so their order and spacing are part of what the
    // answer must hold.
    EXPECT_EQ(answer.m_headers.value("access-control-allow-methods"), QByteArray("HEAD, GET, OPTIONS, POST, PUT, DELETE"));
    EXPECT_EQ(answer.m_headers.value("access-control-allow-headers"),
              QByteArray("Authorization, Origin, X-Requested-With, Content-Type, Accept, X-Filter"));
    EXPECT_EQ(answer.m_headers.value("cache-control"), QByteArray("private, max-age=0, s-maxage=0, no-cache, no-store"));
    // The answer names methods and headers but no allowed origin.
    EXPECT_FALSE(answer.m_headers.contains("access-control-allow-origin"));
}

TEST_F(WebRoutesTest, LogInCookieAndLogOut)
{
    WebTestClient* client = connectWebClient();
    // user3 is the name of kMember, as the userId check below shows.
    const QByteArray good = "{\"userName\":\"user3\",\"password\":\"" + QByteArray(test_db::kPassword) + "\"}";
    const WebTestAnswer loggedIn = client->request("POST", "/api/v1/login", {}, good);
    ASSERT_EQ(loggedIn.m_status, 200) << loggedIn.m_body.toStdString();
    const QString session = loggedIn.json().value(QStringLiteral("userSessionId")).toString();
    EXPECT_EQ(session.size(), 64);
    EXPECT_EQ(loggedIn.json().value(QStringLiteral("userId")).toInteger(), test_db::kMember);
    // The whole Set-Cookie value is compared, trailing semicolon included. The cookie holds just
    // the session id and goes back only under /api/v1, only over TLS, out of reach of scripts and
    // only from the same site.
    EXPECT_EQ(loggedIn.m_headers.value("set-cookie"),
              "TalmexUserSessionId=" + session.toLatin1() + ";Path=/api/v1;Secure;HttpOnly;SameSite=Strict;");

    // Refusals: 401 with the one text, and the browser's cookie stays.
    for (const QByteArray& body : {QByteArray("{\"userName\":\"user3\",\"password\":\"wrong\"}"),
                                   QByteArray("{\"userName\":\"nobody\"}"), QByteArray("[1,2]")}) {
        // A wrong password, an unknown user with no password and a JSON array in place of an
        // object all get the same refusal, so the answer tells nothing of which part failed.
        const WebTestAnswer refused = client->request("POST", "/api/v1/login", {}, body);
        EXPECT_EQ(refused.m_status, 401) << body.toStdString();
        EXPECT_EQ(refused.errorText(), QStringLiteral("The username or password is invalid."));
        EXPECT_FALSE(refused.m_headers.contains("set-cookie")) << body.toStdString();
    }
    // A body that is not JSON at all is a bad request, not a refused log-in: 400 with its own
    // text.
    const WebTestAnswer unreadable = client->request("POST", "/api/v1/login", {}, "{not json");
    EXPECT_EQ(unreadable.m_status, 400);
    EXPECT_EQ(unreadable.errorText(), QStringLiteral("The request's body is not JSON"));

    const QByteArray cookie = "Cookie: TalmexUserSessionId=" + session.toLatin1();
    // The cookie alone is the credential here; no Authorization header goes with it.
    const WebTestAnswer loggedOut = client->request("POST", "/api/v1/logout", {cookie});
    EXPECT_EQ(loggedOut.m_status, 200);
    // A log-out answer carries only its status code in the JSON.
    EXPECT_EQ(loggedOut.json().keys(), QStringList{QStringLiteral("httpStatusCode")});
    const WebTestAnswer after = client->request("GET", "/api/v1/rooms", {cookie});
    // The same cookie after log-out gets 401, and its text says the session ended, not that the
    // credentials were wrong.
    EXPECT_EQ(after.m_status, 401);
    EXPECT_EQ(after.errorText(), QStringLiteral("The session of the TalmexUserSessionId cookie has ended; please log in again"));
}

TEST_F(WebRoutesTest, PostsReadsAndDeletesMessagesAndComments)
{
    WebTestClient* client = connectWebClient();
    const QByteArray member = basicHeaderOf(test_db::kMember);
    // The content is posted as a new message of room 10, which the page below shows is
    // kPublicRoom.
    EXPECT_EQ(client->request("POST", "/api/v1/rooms/10/messages", {member}, "{\"content\":\"from the web\"}").m_status, 200);
    // An empty body holds no content and is refused with 400.
    EXPECT_EQ(client->request("POST", "/api/v1/rooms/10/messages", {member}, "").m_status, 400);
    EXPECT_EQ(client->request("POST", "/api/v1/messages/100/comments", {member}, "{\"content\":\"a comment\"}").m_status, 200);

    const QJsonObject page = client->request("GET", "/api/v1/rooms/10/messages", {member}).json();
    EXPECT_EQ(page.value(QStringLiteral("roomId")).toInteger(), test_db::kPublicRoom);
    const QJsonObject old = messageWithText(page, QStringLiteral("text 100"));
    EXPECT_EQ(old.value(QStringLiteral("messageId")).toInteger(), test_db::kOldMessage);
    // The commentCount of 2 includes the comment posted above, as the comments call below lists
    // two.
    EXPECT_EQ(old.value(QStringLiteral("commentCount")).toInt(), 2);
    const QJsonObject posted = messageWithText(page, QStringLiteral("from the web"));
    // A message posted as plain content is stored as TextPlain and carries its poster's userId.
    EXPECT_EQ(posted.value(QStringLiteral("markupType")).toString(), QStringLiteral("TextPlain"));
    EXPECT_EQ(posted.value(QStringLiteral("userId")).toInteger(), test_db::kMember);
    const qint64 postedId = posted.value(QStringLiteral("messageId")).toInteger();
    // Comments appear only in the comments call.
    EXPECT_EQ(page.value(QStringLiteral("messages")).toArray().size(), 2);

    const QJsonObject comments = client->request("GET", "/api/v1/messages/100/comments", {member}).json();
    EXPECT_EQ(comments.value(QStringLiteral("parentMessageId")).toInteger(), test_db::kOldMessage);
    // The comments call names its parent and lists two comments, the new one with kOldMessage as
    // its parent.
    EXPECT_EQ(comments.value(QStringLiteral("messages")).toArray().size(), 2);
    EXPECT_EQ(messageWithText(comments, QStringLiteral("a comment")).value(QStringLiteral("parentMessageId")).toInteger(),
              test_db::kOldMessage);
    // The room's listing with the message as parent lists the same comments,
    // either way.
    for (const QByteArray direction : {"forward", "backward"}) {
        // parent=100 on the room's listing must give exactly the array the comments call gives for
        // the same direction, order included.
        const QJsonObject byParent =
            client->request("GET", "/api/v1/rooms/10/messages?parent=100&direction=" + direction, {member}).json();
        const QJsonArray expected =
            client->request("GET", "/api/v1/messages/100/comments?direction=" + direction, {member})
                .json()
                .value(QStringLiteral("messages"))
                .toArray();
        EXPECT_EQ(expected.size(), 2);
        EXPECT_EQ(byParent.value(QStringLiteral("messages")).toArray(), expected) << direction.constData();
        EXPECT_EQ(byParent.value(QStringLiteral("parentMessageId")).toInteger(), test_db::kOldMessage);
    }
    // A negative parent is refused with 400 here as well as in the route table.
    EXPECT_EQ(client->request("GET", "/api/v1/rooms/10/messages?parent=-1", {member}).m_status, 400);

    // One message forward from the posted one's predecessor: the posted one.
    const QJsonArray one = client->request("GET", "/api/v1/rooms/10/messages?limit=1", {member})
                               .json()
                               .value(QStringLiteral("messages"))
                               .toArray();
    // limit=1 caps the page at one message.
    ASSERT_EQ(one.size(), 1);

    const QByteArray second = basicHeaderOf(test_db::kMember2);
    const QByteArray readPath = "/api/v1/messages/" + QByteArray::number(postedId) + "/read";
    // kMember2 marks kMember's posted message read; the mark must show on the next read of the
    // page.
    EXPECT_EQ(client->request("POST", readPath, {second}).m_status, 200);
    const QJsonObject afterRead = messageWithText(client->request("GET", "/api/v1/rooms/10/messages", {member}).json(),
                                                  QStringLiteral("from the web"));
    const QJsonArray readers = afterRead.value(QStringLiteral("readTimestamps")).toArray();
    ASSERT_FALSE(readers.isEmpty());
    // The mark just set is taken to be the last entry of readTimestamps.
    EXPECT_EQ(readers.last().toObject().value(QStringLiteral("userId")).toInteger(), test_db::kMember2);

    // The author deletes the posted message, and the page then holds one message again; the
    // comment is still not listed there.
    EXPECT_EQ(client->request("DELETE", "/api/v1/messages/" + QByteArray::number(postedId), {member}).m_status, 200);
    EXPECT_EQ(client->request("GET", "/api/v1/rooms/10/messages", {member}).json().value(QStringLiteral("messages")).toArray().size(), 1);
}

// A read mark names one message: one that does not exist, was deleted or
// lies in a room the caller is not in is not found, as every other id the
// caller cannot reach, and it is no fault of the server's to log.
TEST_F(WebRoutesTest, ReadMarksOfMessagesTheCallerCannotReadAreNotFound)
{
    WebTestClient* client = connectWebClient();
    const QByteArray member = basicHeaderOf(test_db::kMember);
    // A message is posted and then deleted, to have an id that existed but is gone.
    ASSERT_EQ(client->request("POST", "/api/v1/rooms/10/messages", {member}, "{\"content\":\"gone soon\"}").m_status, 200);
    const qint64 deletedId = messageWithText(client->request("GET", "/api/v1/rooms/10/messages", {member}).json(),
                                             QStringLiteral("gone soon"))
                                 .value(QStringLiteral("messageId"))
                                 .toInteger();
    ASSERT_EQ(client->request("DELETE", "/api/v1/messages/" + QByteArray::number(deletedId), {member}).m_status, 200);

    struct Case {
        const char* m_name;
        qint64 m_textMessageId;
        qint64 m_userId;
    };
    // Each id is tried by a user it is out of reach of: kMissing by kAdmin, the deleted one by
    // kMember2, and kPrivateMessage by kAdmin, who is not in its room.
    const Case cases[] = {
        {"missing", test_db::kMissing, test_db::kAdmin},
        {"deleted", deletedId, test_db::kMember2},
        {"in a room the caller is not in", test_db::kPrivateMessage, test_db::kAdmin},
    };
    // The capture is opened before the requests, so any log line they write is caught for the
    // checks below.
    test_support::LogCapture log;
    for (const Case& c : cases) {
        const WebTestAnswer answer = client->request(
            "POST", "/api/v1/messages/" + QByteArray::number(c.m_textMessageId) + "/read", {basicHeaderOf(c.m_userId)});
        EXPECT_EQ(answer.m_status, 404) << c.m_name << ": " << answer.m_body.toStdString();
        // This is the same text the route table expects for each unreachable id, so a missing, a
        // deleted and a forbidden message look alike to the caller.
        EXPECT_EQ(answer.errorText(), QStringLiteral("No such room, message or attachment, or you may not do this with it"))
            << c.m_name;
    }
    // Neither a failed read mark nor a missing message may show up in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("Cannot set read timestamp")));
    EXPECT_FALSE(log.contains(QStringLiteral("TextMessage not found")));
    // A message of the caller's room is marked.
    EXPECT_EQ(client->request("POST", "/api/v1/messages/100/read", {basicHeaderOf(test_db::kMember2)}).m_status, 200);
}

TEST_F(WebRoutesTest, RoomsUsersAndHealth)
{
    WebTestClient* client = connectWebClient();
    const QJsonArray rooms =
        client->request("GET", "/api/v1/rooms", {basicHeaderOf(test_db::kMember)}).json().value(QStringLiteral("rooms")).toArray();
    // kMember is in two rooms, and the test takes them in this order: room10, which is public,
    // first and a private one second.
    ASSERT_EQ(rooms.size(), 2);
    EXPECT_EQ(rooms.at(0).toObject().value(QStringLiteral("roomId")).toInteger(), test_db::kPublicRoom);
    EXPECT_EQ(rooms.at(0).toObject().value(QStringLiteral("displayName")).toString(), QStringLiteral("room10"));
    EXPECT_EQ(rooms.at(0).toObject().value(QStringLiteral("roomType")).toString(), QStringLiteral("Public"));
    EXPECT_EQ(rooms.at(1).toObject().value(QStringLiteral("roomType")).toString(), QStringLiteral("Private"));
    // kOutsider gets an empty list, not an error.
    EXPECT_TRUE(client->request("GET", "/api/v1/rooms", {basicHeaderOf(test_db::kOutsider)})
                    .json()
                    .value(QStringLiteral("rooms"))
                    .toArray()
                    .isEmpty());

    const QJsonArray users =
        client->request("GET", "/api/v1/users", {basicHeaderOf(test_db::kMember)}).json().value(QStringLiteral("users")).toArray();
    ASSERT_FALSE(users.isEmpty());
    // Each user object has exactly seven keys, none of them passwordHash, so a new field in the
    // user listing fails this check.
    for (const QJsonValue& user : users) {
        EXPECT_FALSE(user.toObject().contains(QStringLiteral("passwordHash")));
        EXPECT_EQ(user.toObject().keys().size(), 7);
    }

    const QJsonObject health = client->request("GET", "/api/v1/server-health", {basicHeaderOf(test_db::kAdmin)}).json();
    // The health answer has exactly fifteen keys; on failure the JSON is printed to show which are
    // there.
    EXPECT_EQ(health.size(), 15) << QJsonDocument(health).toJson().toStdString();
    EXPECT_TRUE(health.value(QStringLiteral("serverVersion")).isString());
    EXPECT_TRUE(health.value(QStringLiteral("totalCpuUsage")).isDouble());
    // totalRam must be a positive whole number, while the CPU usage need only be a double.
    EXPECT_GT(health.value(QStringLiteral("totalRam")).toInteger(), 0);
}

TEST_F(WebRoutesTest, ListingsStayWithinAThousandMessages)
{
    // 1005 messages, five more than a listing holds, go to the room read below as rooms/12.
    for (int i = 0; i < 1005; ++i)
        m_db->addFreshMessage(test_db::kModerator, test_db::kEmptyRoom, QStringLiteral("m%1").arg(i));
    passEventLoop();
    WebTestClient* client = connectWebClient();
    const QByteArray moderator = basicHeaderOf(test_db::kModerator);
    const auto count = [&](const QByteArray& query) {
        return client->request("GET", "/api/v1/rooms/12/messages" + query, {moderator})
            .json()
            .value(QStringLiteral("messages"))
            .toArray()
            .size();
    };
    // Without a limit, and with limits over a thousand such as 5000 or the largest 32-bit int,
    // 2147483647, a page holds 1000 messages. Below that bound the limit holds, so 7 gives 7.
    EXPECT_EQ(count(""), 1000);
    EXPECT_EQ(count("?limit=5000"), 1000);
    EXPECT_EQ(count("?limit=2147483647&direction=backward"), 1000);
    EXPECT_EQ(count("?limit=7"), 7);
    // Out of the 32-bit range: no messages, as for a limit that is no number.
    EXPECT_EQ(count("?limit=5000000000"), 0);
    EXPECT_EQ(count("?limit=abc"), 0);
}

// Requests of the API that are no call of it are answered by what they ask
// for: the event stream's path takes the upgrade only, and HEAD of a read
// gets the read's headers without its body.
TEST_F(WebRoutesTest, StreamPathWithoutUpgradeAndHeadOfReadsAreAnsweredAsTheyAsk)
{
    const QByteArray member = basicHeaderOf(test_db::kMember);
    // A request sent as it stands: method, extra header lines and body.
    struct PlainCase {
        QByteArray m_method;
        QList<QByteArray> m_headerLines;
        QByteArray m_body;
    };
    // No row sends an Upgrade header. With or without a body, with a session cookie, Basic
    // credentials or none, and whatever the method, the answer is 426 asking for websocket, so the
    // credentials play no part in it.
    const QList<PlainCase> streamCases = {
        {"POST", {}, "{}"},
        {"POST", {}, {}},
        {"POST", {"Cookie: TalmexUserSessionId=00"}, "{}"},
        {"PUT", {member}, "{}"},
        {"DELETE", {}, {}},
    };
    for (const PlainCase& plainCase : streamCases) {
        const WebTestAnswer answer =
            connectWebClient()->request(plainCase.m_method, "/api/v1/events", plainCase.m_headerLines, plainCase.m_body);
        EXPECT_EQ(answer.m_status, 426) << plainCase.m_method.constData() << " " << plainCase.m_body.constData();
        EXPECT_EQ(answer.m_headers.value("upgrade"), "websocket") << plainCase.m_method.constData();
    }
    const QList<QByteArray> readPaths = {"/api/v1/status", "/api/v1/rooms", "/api/v1/rooms/10/messages",
                                         "/api/v1/messages/100/comments", "/api/v1/attachments/200"};
    for (const QByteArray& path : readPaths) {
        // The size of the GET's body is what the HEAD's Content-Length must name.
        const WebTestAnswer get = connectWebClient()->request("GET", path, {member});
        ASSERT_EQ(get.m_status, 200) << path.constData();
        // HEAD, then GET of status on the same connection: what follows the
        // head's header block is the next answer.
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        ASSERT_TRUE(test_support::waitUntil([&] { return socket.isEncrypted(); }));
        // Both requests go in one write, so the server reads the GET right behind the HEAD on the
        // same connection.
        socket.write("HEAD " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + member
                     + "\r\n\r\nGET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + member
                     + "\r\n\r\n");
        QByteArray in;
        // Waits for two header-block ends. readAll is added up on each pass, since the bytes may
        // come in pieces.
        ASSERT_TRUE(test_support::waitUntil([&] {
            in += socket.readAll();
            const qsizetype second = in.indexOf("\r\n\r\n");
            return second >= 0 && in.indexOf("\r\n\r\n", second + 4) >= 0;
        })) << path.constData() << in.constData();
        const qsizetype headEnd = in.indexOf("\r\n\r\n");
        const QByteArray head = in.left(headEnd);
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200")) << path.constData() << head.constData();
        // Content-Length names the size of the GET's body even though no body follows.
        EXPECT_TRUE(head.contains(QByteArray("Content-Length: " + QByteArray::number(get.m_body.size()))))
            << path.constData() << head.constData();
        // Right after the HEAD's blank line comes the status line of the GET's answer, so no body
        // bytes were sent for the HEAD.
        EXPECT_TRUE(in.mid(headEnd + 4).startsWith("HTTP/1.1 200")) << path.constData();
    }
}

