// Pages of other origins, on the real server core over TLS: a call that
// changes something must bring a JSON body (multipart for share-files) and
// no foreign "Origin"; the event stream refuses a foreign "Origin".
#include "TestUtil.h"
#include "WebInterfaceFixture.h"
#include "WebSocketTestClient.h"

#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

// webLogIn returns the whole Cookie header line. ownOrigin and hostLine both use the server's own
// port, so a request sent with both names one and the same origin.
class WebCrossSiteTest : public WebInterfaceFixture {
protected:
    // "Cookie: TalmexUserSessionId=<hex>" of a web log-in of the user.
    QByteArray webLogIn(qint64 userId) { return "Cookie: TalmexUserSessionId=" + webLogInSessionId(userId); }

    // "https://127.0.0.1:<port>" for the server's own port.
    QByteArray ownOrigin() const { return "https://127.0.0.1:" + QByteArray::number(m_port); }
    QByteArray hostLine() const { return "Host: 127.0.0.1:" + QByteArray::number(m_port); }

};

} // namespace

TEST_F(WebCrossSiteTest, CallsThatChangeSomethingComeFromNoPageOrAPageOfTheServerAndBringJson)
{
    const QByteArray cookie = webLogIn(test_db::kMember);
    const QByteArray json = "{\"content\":\"cross\"}";
    // This origin differs from the server's own only in its port.
    const QByteArray otherPort = "https://127.0.0.1:" + QByteArray::number(m_port + 1);
    struct CrossCase {
        const char* m_name;
        QByteArray m_target;
        QList<QByteArray> m_headerLines;
        QByteArray m_body;
        int m_status;
    };
    const QList<CrossCase> cases = {
        {"text body", "/api/v1/rooms/10/messages", {"Content-Type: text/plain"}, json, 415},
        {"form body", "/api/v1/rooms/10/messages", {"Content-Type: application/x-www-form-urlencoded"}, json, 415},
        {"multipart body", "/api/v1/rooms/10/messages", {"Content-Type: multipart/form-data; boundary=b"}, json, 415},
        {"body of no type", "/api/v1/rooms/10/messages", {"Content-Type:"}, json, 415},
        {"other port", "/api/v1/rooms/10/messages", {"Origin: " + otherPort}, json, 403},
        {"other host", "/api/v1/rooms/10/messages", {"Origin: https://localhost:" + QByteArray::number(m_port)}, json, 403},
        {"plain http", "/api/v1/rooms/10/messages", {"Origin: http://127.0.0.1:" + QByteArray::number(m_port)}, json, 403},
        {"opaque origin", "/api/v1/rooms/10/messages", {"Origin: null"}, json, 403},
        {"log-out of another page", "/api/v1/logout", {"Origin: " + otherPort}, {}, 403},
        {"log-out as a form", "/api/v1/logout", {"Content-Type: text/plain"}, {}, 415},
        {"share-files as text", "/api/v1/share-files?roomId=10", {"Content-Type: text/plain"}, json, 415},
        {"share-files of another page", "/api/v1/share-files?roomId=10",
         {"Origin: " + otherPort, "Content-Type: multipart/form-data; boundary=b"}, "--b--\r\n", 403},
        {"log-in as text", "/api/v1/login", {"Content-Type: text/plain"}, "{}", 415},
    };
    // The cookie and the Host line are appended after each case's own header lines.
    for (const CrossCase& crossCase : cases) {
        QList<QByteArray> lines = crossCase.m_headerLines;
        lines += {cookie, hostLine()};
        const WebTestAnswer answer = connectWebClient()->request("POST", crossCase.m_target, lines, crossCase.m_body);
        EXPECT_EQ(answer.m_status, crossCase.m_status) << crossCase.m_name << " " << answer.m_body.toStdString();
        EXPECT_FALSE(answer.errorText().isEmpty()) << crossCase.m_name;
    }
    // None of the refused posts stored a message.
    EXPECT_EQ(countMessagesWithText(test_db::kPublicRoom, QStringLiteral("cross")), 0);
    // The session is still there; the server's own page and clients of no
    // page post.
    EXPECT_EQ(connectWebClient()->request("GET", "/api/v1/status", {cookie}).m_status, 200);
    // The server's own origin is accepted, and a charset parameter after the JSON type is too.
    EXPECT_EQ(connectWebClient()
                  ->request("POST", "/api/v1/rooms/10/messages",
                            {cookie, hostLine(), "Origin: " + ownOrigin(), "Content-Type: application/json; charset=utf-8"}, json)
                  .m_status,
              200);
    // This request carries only the cookie and no Origin. Together with the post above, it makes
    // two stored messages.
    EXPECT_EQ(connectWebClient()->request("POST", "/api/v1/rooms/10/messages", {cookie}, json).m_status, 200);
    EXPECT_EQ(countMessagesWithText(test_db::kPublicRoom, QStringLiteral("cross")), 2);
}

TEST_F(WebCrossSiteTest, EventStreamRefusesAForeignOrigin)
{
    // qstrlen("Cookie: ") is 8. setRawHeader takes the header name separately, so only the
    // name=value part is kept.
    const QByteArray cookie = webLogIn(test_db::kMember).mid(int(qstrlen("Cookie: ")));
    struct StreamCase {
        QByteArray m_origin;
        bool m_isAdmitted;
    };
    // The server's own origin and an empty origin string are both admitted. Another port, another
    // host and "null" are all refused.
    const QList<StreamCase> cases = {
        {"https://127.0.0.1:" + QByteArray::number(m_port + 1), false},
        {"https://evil.example", false},
        {"null", false},
        {ownOrigin(), true},
        {QByteArray(), true},
    };
    for (const StreamCase& streamCase : cases) {
        // QWebSocket sends the origin passed to its constructor with the opening handshake.
        QWebSocket webSocket(QString::fromLatin1(streamCase.m_origin));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Peer verification is turned off, so the handshake does not depend on the test server's
        // certificate.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        webSocket.setSslConfiguration(ssl);
        // The flag is set by whichever comes first, connected or disconnected, so the wait ends on
        // either outcome.
        bool isDone = false;
        QObject::connect(&webSocket, &QWebSocket::connected, [&] { isDone = true; });
        QObject::connect(&webSocket, &QWebSocket::disconnected, [&] { isDone = true; });
        QNetworkRequest request(QUrl(QStringLiteral("wss://127.0.0.1:%1/api/v1/events").arg(m_port)));
        request.setRawHeader("Cookie", cookie);
        webSocket.open(request);
        ASSERT_TRUE(test_support::waitUntil([&] { return isDone; })) << streamCase.m_origin.toStdString();
        // Admission is judged by the socket's state once the wait is over.
        EXPECT_EQ(webSocket.state() == QAbstractSocket::ConnectedState, streamCase.m_isAdmitted)
            << streamCase.m_origin.toStdString();
        // abort drops the connection at once, before the next case opens its own socket.
        webSocket.abort();
    }
}
