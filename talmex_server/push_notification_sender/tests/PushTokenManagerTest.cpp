/*
 * Tests PushTokenManager, which fetches APNs and FCM access tokens from a token service peer, and
 * PushTokensReply, which parses that service's JSON. Manager tests build a manager on the
 * fixture's engine with only the token service set. They drive it through the enabled flag, the
 * fixture's wall clock, a test clock for the timer context, and direct onTimerTimeout and
 * requestTokens calls. They check when requests go out and what they carry. They also check that
 * bad replies keep the old tokens, that the service certificate is verified, and that stalled
 * replies end at the deadline. The reply test runs a table of bodies through fromJson.
 */
#include "PushFixture.h"
#include "TestUtil.h"

#include "engine/ServerPropertyEngine.h"
#include "engine/Engine.h"
#include "prime/GreenTimerContext.h"
#include "push_notification_sender_impl/PushTokenManager.h"
#include "push_notification_sender_impl/PushTokensReply.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QThread>
#include <QUrlQuery>

using push_notification_sender_impl::PushAccessToken;
using push_notification_sender_impl::PushTokenManager;
using push_notification_sender_impl::PushTokensReply;

namespace {

// Token expiry times are whole seconds, so the fixture's start time is converted once.
constexpr qint64 kStartSeconds = PushFixture::kStartUtcMillis / 1000;

// Lets replies that are not expected arrive if they were going to.
void settleNetwork()
{
    // The predicate never holds, so this always waits the full 300 ms.
    test_support::waitUntil([] { return false; }, 300);
}

class PushTokenManagerTest : public PushFixture {
protected:
    std::unique_ptr<PushTokenManager> startManager(PushPeer& tokenService)
    {
        // The settings carry only the token service; no push peers are needed.
        auto manager =
            std::make_unique<PushTokenManager>(m_engine, settings(nullptr, nullptr, nullptr, &tokenService), nullptr);
        return manager;
    }

    // Starts a manager whose first request brings tokens expiring after the
    // given seconds from the start time.
    std::unique_ptr<PushTokenManager> startWithTokens(PushPeer& tokenService, qint64 apnsLife, qint64 fcmLife)
    {
        // Both expiries are counted from the start time; for example, apnsLife 1201 gives
        // kStartSeconds + 1201.
        tokenService.answer(200, tokensReply(QStringLiteral("apns-1"), kStartSeconds + apnsLife,
                                             QStringLiteral("fcm-1"), kStartSeconds + fcmLife));
        auto manager = startManager(tokenService);
        EXPECT_TRUE(tokenService.waitForRequests(1));
        // Returns only once the first reply has set the FCM token, so callers start from known
        // tokens.
        EXPECT_TRUE(test_support::waitUntil([&] { return !manager->fcmToken().isNull(); }));
        return manager;
    }
};

TEST_F(PushTokenManagerTest, FirstRequestGoesOutOnTheNextPassAndBringsBothTokens)
{
    // The version set here must come back as the second query item.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.1.25082214"));
    PushPeer tokenService(PushPeer::Mode::TokenService);
    ASSERT_TRUE(tokenService.isRunning());
    tokenService.answer(200, tokensReply(QStringLiteral("apns-token"), kStartSeconds + 3600,
                                         QStringLiteral("fcm-token"), kStartSeconds + 7200));
    test_support::LogCapture log;
    auto manager = startManager(tokenService);
    // The constructor does not ask synchronously: right after it, the APNs token is still empty.
    EXPECT_TRUE(manager->apnsAccessToken().isEmpty());

    ASSERT_TRUE(tokenService.waitForRequests(1));
    ASSERT_TRUE(test_support::waitUntil([&] { return !manager->fcmToken().isNull(); }));
    EXPECT_EQ(manager->apnsToken(),
              PushAccessToken(QStringLiteral("apns-token"), QDateTime::fromSecsSinceEpoch(kStartSeconds + 3600, Qt::UTC)));
    EXPECT_EQ(manager->fcmAccessToken(), QStringLiteral("fcm-token"));
    EXPECT_EQ(manager->fcmToken().expirationTime().toSecsSinceEpoch(), kStartSeconds + 7200);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Push tokens received successfully. Push notifications will work on Android and iOS devices.")));

    settleNetwork();
    // Still one request after settling, so a successful reply is not followed by another.
    ASSERT_EQ(tokenService.requests().size(), 1);
    const PushPeerRequest request = tokenService.lastRequest();
    EXPECT_EQ(request.m_method, QStringLiteral("GET"));
    const QUrl url(request.m_path);
    EXPECT_EQ(url.path(), QStringLiteral("/pushtoken/api/v1/push_tokens"));
    const QUrlQuery query(url);
    // Exactly two query items, compared in order: server-id first, then the version.
    ASSERT_EQ(query.queryItems().size(), 2);
    EXPECT_EQ(query.queryItems().at(0).first, QStringLiteral("server-id"));
    // The server id goes out as lower-case hex of the id the engine stores.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("server-id")),
              QString::fromLatin1(m_engine->serverPropertyEngine()->getTalmexServerId().toHex()));
    EXPECT_EQ(query.queryItems().at(1),
              qMakePair(QStringLiteral("talmex-version"), QStringLiteral("2.6.1.25082214")));
}

TEST_F(PushTokenManagerTest, SwitchedOffAtStartAsksNothingAndSaysSo)
{
    // Switched off before the manager exists: it must send no request and log one line.
    setPushNotificationsEnabled(false);
    PushPeer tokenService(PushPeer::Mode::TokenService);
    test_support::LogCapture log;
    auto manager = startManager(tokenService);
    settleNetwork();
    EXPECT_TRUE(tokenService.requests().isEmpty());
    EXPECT_EQ(log.messages().count(QStringLiteral("Push notifications disabled.")), 1);

    // Switching on asks at once; switching off again keeps the tokens.
    tokenService.answer(200, tokensReply(QStringLiteral("a"), kStartSeconds + 3600, QStringLiteral("f"),
                                         kStartSeconds + 3600));
    setPushNotificationsEnabled(true);
    ASSERT_TRUE(tokenService.waitForRequests(1));
    ASSERT_TRUE(test_support::waitUntil([&] { return !manager->apnsToken().isNull(); }));
    setPushNotificationsEnabled(false);
    // Turning pushes off does not clear the tokens already held.
    EXPECT_EQ(manager->apnsAccessToken(), QStringLiteral("a"));
    manager->onTimerTimeout(); // a stray tick while off still only renews when needed
    settleNetwork();
    // Tokens valid for an hour are far from renewal, so the count stays at one.
    EXPECT_EQ(tokenService.requests().size(), 1);
}

// Read by the timer context's test clock; only the test below moves it.
qint64 g_pushTimerMillis = 0;

TEST_F(PushTokenManagerTest, TheMinuteTickAsksWhileATokenIsMissing)
{
    // The timer context runs on a clock of the test's own until the end.
    GreenTimerContext::setClockForTests([] { return g_pushTimerMillis; });
    // A shared_ptr to null with a deleter acts as a scope guard. The deleter runs when it goes out
    // of scope, also after a failed ASSERT returns early, and puts the real clock back.
    const std::shared_ptr<void> restoreClock(nullptr, [](void*) { GreenTimerContext::setClockForTests(nullptr); });
    PushPeer tokenService(PushPeer::Mode::TokenService);
    // The reply holds only an FCM token, so the APNs token stays missing.
    tokenService.answer(200, R"({"tokens":{"fcm":{"access_token":"f","expiration_time":1900000000}}})");
    auto manager = startManager(tokenService);
    ASSERT_TRUE(tokenService.waitForRequests(1));
    ASSERT_TRUE(test_support::waitUntil([&] { return !manager->fcmToken().isNull(); }));

    // 1000 ms short of one check interval: no tick yet, so still one request.
    g_pushTimerMillis += PushTokenManager::kCheckIntervalMillis - 1000;
    settleNetwork();
    EXPECT_EQ(tokenService.requests().size(), 1);
    // Reaching the full interval fires the tick, which asks again.
    g_pushTimerMillis += 1000;
    EXPECT_TRUE(tokenService.waitForRequests(2)); // the APNs token is still missing

    setPushNotificationsEnabled(false);
    // Two more intervals pass while switched off, and the tick asks nothing.
    g_pushTimerMillis += 2 * PushTokenManager::kCheckIntervalMillis;
    settleNetwork();
    EXPECT_EQ(tokenService.requests().size(), 2);
}

TEST_F(PushTokenManagerTest, AChangeOfTheOptionsAsksAgainEvenWithValidTokens)
{
    PushPeer tokenService(PushPeer::Mode::TokenService);
    // Both tokens are valid for an hour, so only the option change can cause a second request.
    auto manager = startWithTokens(tokenService, 3600, 3600);
    setPushNotificationsEnabled(true); // stored for the first time: a change
    EXPECT_TRUE(tokenService.waitForRequests(2));
}

// Each case starts a fresh peer and manager at the start time, readies a second answer, moves the
// clock and fires one check. With apnsLife 1201, 600 s elapsed leaves 601 s and nothing is asked.
// 602 s leaves 599 s and both tokens are renewed.
TEST_F(PushTokenManagerTest, TheMinuteCheckRenewsOnlyTokensCloseToExpiry)
{
    struct Case {
        const char* name;
        qint64 apnsLife;
        qint64 fcmLife;
        qint64 elapsedSeconds;
        bool asks;
    };
    const Case cases[] = {
        {"both far from expiry", 3600, 3600, 0, false},
        {"601 s before either expiry", 1201, 3600, 600, false},
        {"599 s before the APNs expiry", 1201, 3600, 602, true},
        {"599 s before the FCM expiry", 3600, 1201, 602, true},
        {"both expired", 60, 60, 120, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *m_nowUtcMillis = kStartUtcMillis;
        // A new peer per case gives a fresh request count.
        PushPeer tokenService(PushPeer::Mode::TokenService);
        auto manager = startWithTokens(tokenService, c.apnsLife, c.fcmLife);
        // Set before the tick, so a renewal brings apns-2 and fcm-2.
        tokenService.answer(200, tokensReply(QStringLiteral("apns-2"), kStartSeconds + 90000,
                                             QStringLiteral("fcm-2"), kStartSeconds + 90000));
        *m_nowUtcMillis = kStartUtcMillis + c.elapsedSeconds * 1000;
        // Called directly instead of waiting for the timer.
        manager->onTimerTimeout();
        if (c.asks) {
            EXPECT_TRUE(tokenService.waitForRequests(2));
            EXPECT_TRUE(test_support::waitUntil([&] { return manager->apnsAccessToken() == "apns-2"; }));
            EXPECT_EQ(manager->fcmAccessToken(), QStringLiteral("fcm-2"));
        } else {
            settleNetwork();
            EXPECT_EQ(tokenService.requests().size(), 1);
            EXPECT_EQ(manager->apnsAccessToken(), QStringLiteral("apns-1"));
        }
    }
}

// Tokens from a first reply are valid 60 s. Each case answers a direct requestTokens with a
// failing or unacceptable reply and checks that the old tokens survive unchanged.
TEST_F(PushTokenManagerTest, AFailedOrUnreadableReplyKeepsTheTokens)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool drop;
        const char* logged;
    };
    // Bodies the reader rejects log "Invalid json". An HTTP error, a dropped connection and a body
    // over 4 MiB log the access failure instead. A token with a line break, or one byte over
    // kMaxAccessTokenLength, makes the whole reply invalid even when the other token is fine.
    const Case cases[] = {
        {"HTTP error", 500, "{\"tokens\":{}}", false, "Can't access the pushtoken API at: \"https://127.0.0.1:"},
        {"not JSON", 200, "<html>gateway</html>", false, "Invalid json"},
        {"JSON but not an object", 200, "[1,2]", false, "Invalid json"},
        {"oversized body", 200, QByteArray(4 * 1024 * 1024, ' ') + "{}", false,
         "Can't access the pushtoken API at: \"https://127.0.0.1:"},
        {"token that would break its header", 200,
         R"({"tokens":{"apns":{"access_token":"a","expiration_time":1900000000},
                       "fcm":{"access_token":"f\r\nx-injected: yes","expiration_time":1900000000}}})",
         false, "Invalid json"},
        {"token longer than a header of a push may be", 200,
         R"({"tokens":{"apns":{"access_token":")" + QByteArray(PushTokensReply::kMaxAccessTokenLength + 1, 'a')
             + R"(","expiration_time":1900000000},"fcm":{"access_token":"f","expiration_time":1900000000}}})",
         false, "Invalid json"},
        {"connection dropped", 200, "", true, "Can't access the pushtoken API at: \"https://127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PushPeer tokenService(PushPeer::Mode::TokenService);
        auto manager = startWithTokens(tokenService, 60, 60);
        const PushAccessToken apnsBefore = manager->apnsToken();
        const PushAccessToken fcmBefore = manager->fcmToken();
        if (c.drop)
            tokenService.dropConnections();
        else
            tokenService.answer(c.status, c.body);
        test_support::LogCapture log;
        // Asked directly, apart from the minute check.
        manager->requestTokens();
        ASSERT_TRUE(tokenService.waitForRequests(2));
        ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QLatin1String(c.logged)); }));
        settleNetwork();
        EXPECT_EQ(manager->apnsToken(), apnsBefore);
        EXPECT_EQ(manager->fcmToken(), fcmBefore);
        EXPECT_FALSE(log.contains(QStringLiteral("Push tokens received successfully")));
        // Each failure is told as soon as it is known, never by the deadline.
        EXPECT_FALSE(log.contains(QStringLiteral("not complete within")));
        // No access-failure line contains '?', so the logged address carries no query string.
        for (const QString& message : log.messages()) {
            if (message.startsWith(QLatin1String("Can't access"))) {
                EXPECT_FALSE(message.contains(QLatin1Char('?'))) << message.toStdString();
            }
        }
    }
}

TEST_F(PushTokenManagerTest, TheTokenServiceCertificateIsVerified)
{
    PushPeer tokenService(PushPeer::Mode::TokenService);
    tokenService.answer(200, tokensReply(QStringLiteral("a"), kStartSeconds + 3600, QStringLiteral("f"),
                                         kStartSeconds + 3600));
    PushNotificationSettings untrusting = settings(nullptr, nullptr, nullptr, &tokenService);
    untrusting.m_trustedCaCertificates.clear(); // the system roots know nothing of the test CA
    test_support::LogCapture log;
    // The TLS handshake fails before any HTTP request, so the peer records none and both tokens
    // stay null.
    PushTokenManager manager(m_engine, untrusting, nullptr);
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("Can't access the pushtoken API")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("QSslError[")));
    EXPECT_TRUE(manager.apnsToken().isNull());
    EXPECT_TRUE(manager.fcmToken().isNull());
    EXPECT_TRUE(tokenService.requests().isEmpty());
}

TEST_F(PushTokenManagerTest, AServiceThatStallsOrDripsItsAnswerEndsTheRequestAtTheDeadline)
{
    // A silent peer and one that keeps sending a byte every half second must both be cut off at
    // the 1500 ms deadline.
    for (const bool isDripping : {false, true}) {
        SCOPED_TRACE(isDripping ? "dripping" : "silent");
        PushPeer tokenService(PushPeer::Mode::TokenService);
        if (isDripping)
            tokenService.dripAnswers();
        else
            tokenService.hangRequests();
        PushNotificationSettings stalled = settings(nullptr, nullptr, nullptr, &tokenService);
        stalled.m_requestTimeoutMillis = 1500;
        test_support::LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        PushTokenManager manager(m_engine, stalled, nullptr);
        ASSERT_TRUE(tokenService.waitForRequests(1));
        EXPECT_TRUE(test_support::waitUntil(
            [&] { return log.contains(QStringLiteral("Can't access the pushtoken API at: \"https://127.0.0.1:")); },
            10000));
        // Well under the 10 s wait, so the failure came from the deadline.
        EXPECT_LT(elapsed.elapsed(), 6000);
        EXPECT_TRUE(log.contains(QStringLiteral("not complete within 1500 ms; abandoned.")));
        // No request stays open, however often the minute check asks again.
        EXPECT_TRUE(test_support::waitUntil([&] { return manager.findChildren<QNetworkReply*>().isEmpty(); }, 3000));
        // An abandoned request sets no token.
        EXPECT_TRUE(manager.apnsToken().isNull());
    }
}

// Each case feeds one body to fromJson and checks validity, both tokens, the server error code and
// the log.
TEST(PushTokensReplyTest, ReadsTheReplyForms)
{
    struct Case {
        const char* name;
        QByteArray body;
        bool valid;
        QString apnsToken; // "-" for a null token
        qint64 apnsExpiry;
        QString fcmToken;
        qint64 fcmExpiry;
        int serverErrorCode;
    };
    // Marks a null token in the table, as distinct from an empty one.
    const QString null = QStringLiteral("-");
    // A text expiry is trimmed and read as a number. A missing or unreadable field gives an empty
    // string or expiry 0, but the token is still non-null. An expiry beyond 64 bits becomes 0, and
    // an absent token stays null. Unknown server error 77 becomes 100 and is logged. Non-JSON,
    // empty bodies and control characters in a token make the reply invalid.
    const Case cases[] = {
        {"numbers", R"({"tokens":{"apns":{"access_token":"a","expiration_time":1700000600},
                                   "fcm":{"access_token":"f","expiration_time":1700000700}}})",
         true, "a", 1700000600, "f", 1700000700, 0},
        {"expiry as text", R"({"tokens":{"apns":{"access_token":"a","expiration_time":"1700000600"},
                                          "fcm":{"access_token":"f","expiration_time":" 42 "}}})",
         true, "a", 1700000600, "f", 42, 0},
        {"missing or odd members", R"({"tokens":{"apns":{"expiration_time":"soon"},"fcm":{"access_token":"f"}}})",
         true, "", 0, "f", 0, 0},
        {"expiry beyond 64 bits", R"({"tokens":{"apns":{"access_token":"a","expiration_time":1e300},
                                              "fcm":{"access_token":"f","expiration_time":-1e300}}})",
         true, "a", 0, "f", 0, 0},
        {"only one token", R"({"tokens":{"fcm":{"access_token":"f","expiration_time":5}}})", true, null, 0, "f", 5,
         0},
        {"empty tokens", R"({"tokens":{}})", true, null, 0, null, 0, 0},
        {"no tokens", R"({"other":1})", true, null, 0, null, 0, 0},
        {"known server error", R"({"server_error":{"code":3,"details":"suspended"}})", true, null, 0, null, 0, 3},
        {"unknown server error", R"({"server_error":{"code":77}})", true, null, 0, null, 0, 100},
        {"not JSON", "tokens", false, null, 0, null, 0, 0},
        // A token goes into a request header as it is: a line break or another
        // control character would add headers of the peer's choosing.
        {"line break in a token", R"({"tokens":{"apns":{"access_token":"a\r\nx-injected: yes"},
                                                 "fcm":{"access_token":"f"}}})",
         false, null, 0, null, 0, 0},
        {"control character in a token", R"({"tokens":{"fcm":{"access_token":"f\u0000"}}})", false, null, 0, null,
         0, 0},
        {"empty body", "", false, null, 0, null, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        const PushTokensReply reply = PushTokensReply::fromJson(c.body);
        EXPECT_EQ(reply.isValid(), c.valid);
        // A non-null token must match the text and expiry, and its expiration time is UTC.
        const auto check = [&](const PushAccessToken& token, const QString& text, qint64 expiry) {
            EXPECT_EQ(token.isNull(), text == null);
            if (text != null) {
                EXPECT_EQ(token.accessToken(), text);
                EXPECT_EQ(token.expirationTime().toSecsSinceEpoch(), expiry);
                EXPECT_EQ(token.expirationTime().timeSpec(), Qt::UTC);
            }
        };
        check(reply.m_apnsToken, c.apnsToken, c.apnsExpiry);
        check(reply.m_fcmToken, c.fcmToken, c.fcmExpiry);
        EXPECT_EQ(reply.m_serverErrorCode, c.serverErrorCode);
        // Only the unknown-code case logs the unhandled code.
        EXPECT_EQ(log.contains(QStringLiteral("Unhandled case: 77")), c.serverErrorCode == 100);
        EXPECT_EQ(log.contains(QStringLiteral("Invalid json")), !c.valid);
    }
    // The details of a server error are read along with its code.
    EXPECT_EQ(PushTokensReply::fromJson(R"({"server_error":{"code":3,"details":"suspended"}})").m_serverErrorDetails,
              QStringLiteral("suspended"));
}

} // namespace
