// Web API calls that wait for the event loop are taken caller after caller:
// one user's calls on many connections do not hold another user's call behind
// all of them.
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "HttpServer.h"
#include "TalmexUserSessionIdCookie.h"
#include "TestUtil.h"
#include "WebInterfaceFixture.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "impl/FairQueue.h"
#include "impl/HttpRequestProcessorImpl.h"
#include "web_api/WebApiAccessTokens.h"

#include <QCryptographicHash>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using http_request_processor_impl::FairQueue;

TEST(FairQueueTest, CallersTakeTurnsAndEachKeepsItsOrder)
{
    FairQueue<int> queue;
    for (int i = 0; i < 5; ++i)
        queue.append("a", i);
    queue.append("b", 100);
    queue.append("a", 5);
    queue.append("c", 200);
    queue.append("b", 101);
    QList<int> taken;
    while (!queue.isEmpty())
        taken.append(queue.takeNext());
    EXPECT_EQ(taken, (QList<int>{0, 100, 200, 1, 101, 2, 3, 4, 5}));
    // A caller whose entries ran out queues at the back again.
    queue.append("b", 1);
    queue.append("a", 2);
    queue.append("b", 3);
    EXPECT_EQ(queue.takeNext(), 1);
    queue.append("c", 4);
    EXPECT_EQ(queue.takeNext(), 2);
    EXPECT_EQ(queue.takeNext(), 3);
    EXPECT_EQ(queue.takeNext(), 4);
    EXPECT_TRUE(queue.isEmpty());
}

namespace {

class WebFairnessTest : public WebInterfaceFixture {
protected:
    // One user floods 60 connections with reads, the i-th carrying the
    // header floodHeaderOf(i); another user's call that comes meanwhile
    // waits for at most a few of them.
    void expectAnotherUsersCallServedAmidFlood(const std::function<QByteArray(int)>& floodHeaderOf);
};

} // namespace

TEST_F(WebFairnessTest, AnotherUsersCallIsServedBeforeAFloodOfOneUsersCallsDrains)
{
    const QByteArray flooder = basicHeaderOf(test_db::kMember);
    expectAnotherUsersCallServedAmidFlood([&](int) { return flooder; });
}

// Authentication takes any blanks between the scheme and the credentials:
// spelling the same credentials differently on every connection is still one
// caller.
TEST_F(WebFairnessTest, OneUsersFloodSpeltDifferentlyPerConnectionIsStillOneCaller)
{
    const QByteArray flooder = basicHeaderOf(test_db::kMember);
    const qsizetype blank = flooder.indexOf("Basic ") + 5;
    expectAnotherUsersCallServedAmidFlood([&](int i) {
        QByteArray header = flooder;
        header.replace(blank, 1, QByteArray(i % 3 == 0 ? " " : "\t").repeated(1 + i));
        return header;
    });
}

void WebFairnessTest::expectAnotherUsersCallServedAmidFlood(const std::function<QByteArray(int)>& floodHeaderOf)
{
    auto* processor = static_cast<http_request_processor_impl::HttpRequestProcessorImpl*>(m_httpRequestProcessor);
    const QByteArray other = basicHeaderOf(test_db::kMember2);
    // Whose answers became ready, in order; and how many of the flooder's
    // calls were handed on and not yet answered when the other's came.
    QList<bool> readyIsFlooders;
    int floodHandedOn = 0;
    int floodReady = 0;
    int floodWaitingWhenOtherCame = -1;
    int floodReadyWhenOtherCame = -1;
    int floodReadyWhenOtherServed = -1;
    QObject receiver;
    QObject::connect(processor->httpServer(), &HttpServer::httpRequest, &receiver, [&](HttpRequestContext* ctx) {
        const bool isFlooders =
            "Authorization: " + ctx->httpRequest()->headers().value(QStringLiteral("Authorization")).toLatin1() != other;
        if (isFlooders) {
            ++floodHandedOn;
        } else {
            floodWaitingWhenOtherCame = floodHandedOn - floodReady;
            floodReadyWhenOtherCame = floodReady;
        }
        QObject::connect(ctx->httpResponse(), &HttpResponse::responseReady, &receiver, [&, isFlooders] {
            readyIsFlooders.append(isFlooders);
            if (isFlooders)
                ++floodReady;
            else
                floodReadyWhenOtherServed = floodReady;
        });
    });
    constexpr int kConnections = 60;
    std::vector<std::unique_ptr<QSslSocket>> sockets;
    for (int i = 0; i <= kConnections; ++i) {
        auto socket = std::make_unique<QSslSocket>();
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        sockets.push_back(std::move(socket));
    }
    ASSERT_TRUE(test_support::waitUntil([&] {
        for (const auto& socket : sockets) {
            if (!socket->isEncrypted())
                return false;
        }
        return true;
    }, 60000));
    for (int i = 0; i < kConnections; ++i) {
        sockets[i]->write("GET /api/v1/rooms/10/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                          + floodHeaderOf(i) + "\r\n\r\n");
        sockets[i]->flush();
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return floodHandedOn == kConnections; }, 30000));
    sockets.back()->write("GET /api/v1/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + other + "\r\n\r\n");
    sockets.back()->flush();
    ASSERT_TRUE(test_support::waitUntil([&] { return floodReadyWhenOtherServed >= 0; }, 30000));
    ASSERT_TRUE(test_support::waitUntil([&] { return floodReady == kConnections; }, 30000));
    // The flood was still queued when the other call came...
    ASSERT_GE(floodWaitingWhenOtherCame, 10) << "the flood drained before the other call came";
    // ...and the other call waited for at most the flooder's call under way
    // and one turn (each written aside may still finish meanwhile).
    EXPECT_LE(floodReadyWhenOtherServed - floodReadyWhenOtherCame, 4)
        << floodWaitingWhenOtherCame << " of the flood's calls were waiting when the other call came";
}

// However a user sends its calls (Basic, the session cookie or Bearer, a web
// API token), they wait in one queue; Basic credentials that authentication
// refused are not taken for the user they name.
TEST_F(WebFairnessTest, OneUserIsOneCallerWhateverCredentialItSends)
{
    auto* processor = static_cast<http_request_processor_impl::HttpRequestProcessorImpl*>(m_httpRequestProcessor);
    const QByteArray token = QByteArray(20, '\x3c');
    WebApiAccessTokens tokens;
    tokens.insert(WebApiAccessToken(test_db::kMember, 0, QCryptographicHash::hash(token, QCryptographicHash::Sha1)));
    m_db->engine()->serverPropertyEngine()->setWebApiAccessTokens(tokens);
    const QByteArray session = webLogInSessionId(test_db::kMember);
    const QByteArray basic = basicHeaderOf(test_db::kMember);
    const QByteArray tokenHeader = "Authorization: Bearer " + token.toHex();
    const QByteArray wrongPassword = basicHeader(userName(test_db::kMember), QStringLiteral("not-the-password"));
    const QByteArray otherBasic = basicHeaderOf(test_db::kMember2);
    // The user behind credentials that are no session is known once a call
    // with them has passed authentication.
    WebTestClient* client = connectWebClient();
    for (const QByteArray& header : {basic, tokenHeader, otherBasic, wrongPassword})
        client->request("GET", "/api/v1/status", {header});

    const auto callerOf = [&](const QByteArray& headerLine, const QByteArray& cookie = QByteArray()) {
        HttpRequestData data;
        data.m_method = HttpMethod::Get;
        data.m_path = QStringLiteral("/api/v1/status");
        if (!headerLine.isEmpty()) {
            const qsizetype colon = headerLine.indexOf(':');
            data.m_headers.set(QString::fromLatin1(headerLine.left(colon)),
                               QString::fromLatin1(headerLine.mid(colon + 1)).trimmed());
        }
        if (!cookie.isEmpty())
            data.m_cookies.append(HttpCookie(TalmexUserSessionIdCookie::cookieName(), QString::fromLatin1(cookie)));
        const HttpRequest request(data);
        return processor->callerOf(&request);
    };
    const QByteArray member = callerOf(basic);
    const struct {
        const char* name;
        QByteArray caller;
        bool isMember;
    } cases[] = {
        {"cookie", callerOf(QByteArray(), session), true},
        {"Bearer session", callerOf("Authorization: Bearer " + session), true},
        {"web API token", callerOf(tokenHeader), true},
        {"Basic spelt with other blanks", callerOf("Authorization:  basic\t " + basic.mid(basic.indexOf("Basic ") + 6)), true},
        {"another user", callerOf(otherBasic), false},
        {"refused password", callerOf(wrongPassword), false},
        {"no credentials", callerOf(QByteArray()), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.caller == member, c.isMember) << c.name;
}

// Heavy writes wait for the slice as reads do: a flood of large posts on many
// connections is run a few per pass of the event loop (each pass's writes are
// committed together on the next), not all at once in the pass they come.
TEST_F(WebFairnessTest, AFloodOfLargePostsRunsAFewPerPass)
{
    constexpr int kConnections = 16;
    const QByteArray body = "{\"content\":\"" + QByteArray(1000 * 1000, 'x') + "\"}";
    const QByteArray post = "POST /api/v1/rooms/10/messages HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
        + basicHeaderOf(test_db::kMember) + "\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    auto* processor = static_cast<http_request_processor_impl::HttpRequestProcessorImpl*>(m_httpRequestProcessor);
    // Connected before any call's wait for the commit: counts a commit
    // before the answers it releases.
    int commits = 0;
    std::map<int, int> answersByCommit;
    int answers = 0;
    QObject receiver;
    QObject::connect(m_db->engine(), &Engine::transactionCommitted, &receiver, [&] { ++commits; });
    QObject::connect(processor->httpServer(), &HttpServer::httpRequest, &receiver, [&](HttpRequestContext* ctx) {
        QObject::connect(ctx->httpResponse(), &HttpResponse::responseReady, &receiver, [&] {
            ++answersByCommit[commits];
            ++answers;
        });
    });
    std::vector<WebTestClient*> clients;
    for (int i = 0; i < kConnections; ++i)
        clients.push_back(connectWebClient());
    std::vector<WebTestAnswer> replies(kConnections);
    // Every post is sent before any answer is read.
    for (WebTestClient* client : clients)
        client->send(post);
    for (int i = 0; i < kConnections; ++i)
        replies[i] = clients[i]->exchange(QByteArray(), 60000);
    for (const WebTestAnswer& reply : replies)
        ASSERT_EQ(reply.m_status, 200) << reply.m_body.toStdString();
    ASSERT_EQ(answers, kConnections);
    int most = 0;
    for (const auto& [commit, count] : answersByCommit)
        most = std::max(most, count);
    EXPECT_LE(most, 3) << answersByCommit.size() << " commits answered the " << kConnections << " posts";
}
