// What one web connection costs and how fast it answers, on the real server
// core over TLS: answers leave at once, and bodies are read only where the
// credentials let them.
#include "WebInterfaceFixture.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace {

class WebConnectionTest : public WebInterfaceFixture {};

} // namespace

TEST_F(WebConnectionTest, SequentialKeepAliveRequestsAreAnsweredWithoutWaitingForAcknowledgements)
{
    // A client that waits for each answer before its next request: a small
    // last segment held back until the client acknowledges the one before
    // (which it delays by some 40 ms) would make most requests take that
    // long. The fastest answers are what tell: a busy machine slows many
    // requests, held segments slow every one of them.
    WebTestClient* client = connectWebClient();
    ASSERT_EQ(client->request("GET", "/").m_status, 200);
    std::vector<qint64> nanoseconds;
    for (int i = 0; i < 50; ++i) {
        QElapsedTimer elapsed;
        elapsed.start();
        ASSERT_EQ(client->request("GET", "/styles.css").m_status, 200) << i;
        nanoseconds.push_back(elapsed.nsecsElapsed());
    }
    std::nth_element(nanoseconds.begin(), nanoseconds.begin() + 5, nanoseconds.end());
    EXPECT_LT(nanoseconds[5], 30'000'000) << "sixth fastest answer time in ns";
}

TEST_F(WebConnectionTest, BeforeCredentialsOnlyTheLogInsSmallBodyIsRead)
{
    // Each head announces a body the client never sends: an answer that
    // comes at all says the server did not wait for the body.
    struct Case {
        const char* m_name;
        QByteArray m_head;
        int m_status;
    };
    const Case cases[] = {
        {"static page", "POST /index.html HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 1000000\r\n", 413},
        {"static page, upload",
         "POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000\r\n", 413},
        {"chunked static page", "PUT /app.js HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 501},
        {"log-in beyond its bound", "POST /api/v1/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 16385\r\n",
         413},
        {"log-in without a length", "POST /api/v1/login HTTP/1.1\r\nContent-Type: application/json\r\n", 411},
        {"upload without credentials",
         "POST /api/v1/share-files?roomId=1 HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
         "Content-Length: 100000\r\n",
         400},
        // A body sent with a GET is held to the same bound, on every path.
        {"event stream beyond the bound", "GET /api/v1/events HTTP/1.1\r\nContent-Length: 16385\r\n", 413},
        {"event stream far beyond the bound", "GET /api/v1/events HTTP/1.1\r\nContent-Length: 4194304\r\n", 413},
        {"static page GET beyond the bound", "GET /index.html HTTP/1.1\r\nContent-Length: 16385\r\n", 413},
        {"API GET beyond the bound", "GET /api/v1/rooms HTTP/1.1\r\nContent-Length: 16385\r\n", 413},
    };
    for (const Case& c : cases) {
        WebTestClient* client = connectWebClient();
        const WebTestAnswer answer = client->exchange(c.m_head + "Host: 127.0.0.1\r\n\r\n", 10000);
        EXPECT_EQ(answer.m_status, c.m_status) << c.m_name;
        EXPECT_EQ(answer.m_headers.value("connection"), QByteArray("close")) << c.m_name;
        // Every refusal is one JSON object with a text to show.
        EXPECT_FALSE(QJsonDocument::fromJson(answer.m_body).object().value(QStringLiteral("errorText")).toString().isEmpty())
            << c.m_name << ": " << answer.m_body.toStdString();
    }
    // The log-in's own body within its bound is read and answered.
    const QByteArray good = "{\"userName\":\"user3\",\"password\":\"" + QByteArray(test_db::kPassword) + "\"}";
    const WebTestAnswer loggedIn = connectWebClient()->request("POST", "/api/v1/login", {}, good);
    EXPECT_EQ(loggedIn.m_status, 200) << loggedIn.m_body.toStdString();
}

TEST_F(WebConnectionTest, PipelinedAnswersKeepTheirOrderAndMatchTheAnswersGivenAlone)
{
    // Message pages are written on other threads than the short answers
    // between them: the answers must still leave in the requests' order, each
    // the same as when asked alone.
    const QByteArray member = basicHeaderOf(test_db::kMember);
    const QList<QByteArray> targets = {
        "/api/v1/rooms/10/messages",          "/api/v1/status",
        "/api/v1/messages/100/comments",      "/api/v1/rooms/10/messages?limit=1",
        "/api/v1/users",                      "/api/v1/rooms/10/messages?direction=backward",
        "/api/v1/rooms/99999999999999999999/messages", "/api/v1/rooms",
    };
    WebTestClient* alone = connectWebClient();
    QList<QByteArray> expected;
    QByteArray pipelined;
    for (const QByteArray& target : targets) {
        const WebTestAnswer answer = alone->request("GET", target, {member});
        ASSERT_FALSE(answer.isNull()) << target.toStdString();
        expected.append(QByteArray::number(answer.m_status) + ' ' + answer.m_body);
        pipelined += "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + member + "\r\n\r\n";
    }
    WebTestClient* client = connectWebClient();
    for (int round = 0; round < 2; ++round) {
        for (qsizetype i = 0; i < targets.size(); ++i) {
            const WebTestAnswer answer = client->exchange(i == 0 ? pipelined : QByteArray());
            ASSERT_FALSE(answer.isNull()) << round << ' ' << i;
            EXPECT_EQ(QByteArray::number(answer.m_status) + ' ' + answer.m_body, expected.at(i))
                << round << ' ' << targets.at(i).toStdString();
        }
    }
}
