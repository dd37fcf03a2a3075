/*
 * Tests the APNs client against two local peers in APNs mode, one for the production host and one
 * for the sandbox host, with a token manager that takes its tokens from a token service peer. Most
 * tests send a push and inspect the request a peer recorded: path, headers, JSON body and, for
 * keyed pushes, the decrypted member. Others check what is skipped and logged for malformed tokens
 * and short keys, refusals, dropped connections, oversized or stalled answers, a missing token and
 * an HTTP/1.1 client.
 */
#include "PushClientFixture.h"
#include "TestUtil.h"

#include "push_notification_sender_impl/ApnsClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QUuid>

using push_notification_sender_impl::ApnsClient;

namespace {

class ApnsClientTest : public PushClientFixture {
protected:
    void SetUp() override
    {
        PushClientFixture::SetUp();
        // Fails early if either peer did not start, before any token manager or client exists.
        ASSERT_TRUE(m_production.isRunning() && m_sandbox.isRunning());
        startTokenManager(&m_production, &m_sandbox, nullptr);
        m_client = std::make_unique<ApnsClient>(m_pushTokenManager.get(), nullptr);
    }

    // The one request that the sandbox peer received next.
    template<typename Record>
    PushPeerRequest sendToSandbox(const Record& push)
    {
        // Counting first makes the wait target exactly one new request; lastRequest is only
        // meaningful once that wait has succeeded.
        const int before = int(m_sandbox.requests().size());
        m_client->send(push);
        EXPECT_TRUE(m_sandbox.waitForRequests(before + 1));
        return m_sandbox.lastRequest();
    }

    // Which of the two a push reaches depends on its production flag, as
    // TheProductionFlagPicksTheProductionHost checks.
    PushPeer m_production{PushPeer::Mode::Apns};
    PushPeer m_sandbox{PushPeer::Mode::Apns};
    std::unique_ptr<ApnsClient> m_client;
};

QJsonObject apnsObject(const char* json)
{
    // Malformed JSON gives an empty object here, so a typo in an expected literal makes the
    // comparison fail instead of passing silently.
    return QJsonDocument::fromJson(json).object();
}

TEST_F(ApnsClientTest, TextMessageWithoutKeyIsAPlainAlertOverHttp2WithItsHeaders)
{
    test_support::LogCapture log;
    // An empty key selects the plain form: a generic alert and no encrypted member.
    const PushPeerRequest request = sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    // The client logs each send attempt before it posts.
    EXPECT_TRUE(log.contains(QStringLiteral("Sending push notification for iOS device...")));
    EXPECT_EQ(request.m_httpVersion, QStringLiteral("2.0"));
    EXPECT_EQ(request.m_method, QStringLiteral("POST"));
    EXPECT_EQ(request.m_path, QStringLiteral("/3/device/") + kDeviceToken);
    EXPECT_EQ(request.m_headers.value("authorization"), QStringLiteral("bearer apns-token"));
    EXPECT_EQ(request.m_headers.value("apns-push-type"), QStringLiteral("alert"));
    EXPECT_EQ(request.m_headers.value("apns-expiration"), QStringLiteral("0"));
    EXPECT_EQ(request.m_headers.value("apns-priority"), QStringLiteral("10"));
    EXPECT_EQ(request.m_headers.value("apns-topic"), QStringLiteral("com.talmex.messenger"));
    EXPECT_EQ(request.m_headers.value("content-type"), QStringLiteral("application/json; charset=UTF-8"));
    const QString apnsId = request.m_headers.value("apns-id");
    // The pattern admits only a lower-case UUID without braces.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$")).match(apnsId).hasMatch())
        << apnsId.toStdString();
    // Indented JSON, with the badge and mutable-content as numbers.
    EXPECT_TRUE(request.m_body.contains("\n    "));
    // This compares whole objects, so any extra member, an encrypted one included, fails it.
    EXPECT_EQ(request.bodyJson(), apnsObject(R"({"aps":{"alert":{"title":"Talmex","body":"You have a new message"},
        "sound":"default","badge":3,"mutable-content":1,"category":"message"}})"));

    // Each request has an id of its own.
    const PushPeerRequest second = sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    EXPECT_NE(second.m_headers.value("apns-id"), apnsId);
}

TEST_F(ApnsClientTest, TextMessageWithKeyCarriesItsContentEncrypted)
{
    const QJsonObject body = sendToSandbox(textMessagePush(ClientType::iOS, kKey)).bodyJson();
    // keys() is sorted, so this requires exactly these two members; the visible alert stays
    // generic, while the author and the text travel only inside the encrypted member.
    EXPECT_EQ(body.keys(), (QStringList{"aps", "talmex.message"}));
    EXPECT_EQ(body.value("aps").toObject().value("alert").toObject().value("body").toString(),
              QStringLiteral("You have a new message"));
    // Ids arrive as decimal text and the server id as hex, as the PushServiceClient helpers
    // produce them.
    EXPECT_EQ(decrypt(body.value("talmex.message"), kKey),
              apnsObject(R"({"title":"Ann Author","body":"Lunch at 12? \u00e9","sound":"default",
                             "userId":"21","roomId":"7","serverId":"00ff10ab"})"));
}

TEST_F(ApnsClientTest, NudgeHasItsOwnSoundAndCategoryAndNoBadge)
{
    test_support::LogCapture log;
    // A nudge has no badge member, unlike the text message's badge of 3.
    EXPECT_EQ(sendToSandbox(nudgePush(ClientType::iOS, QByteArray())).bodyJson(),
              apnsObject(R"({"aps":{"alert":{"title":"Talmex","body":"Someone is calling you"},
                  "sound":"nudge.wav","mutable-content":1,"category":"nudge"}})"));
    EXPECT_TRUE(log.contains(QStringLiteral("Sending nudge push notification for iOS device...")));
    const PushPeerRequest request = sendToSandbox(nudgePush(ClientType::iOS, kKey));
    EXPECT_EQ(request.m_headers.value("apns-push-type"), QStringLiteral("alert"));
    EXPECT_EQ(decrypt(request.bodyJson().value("talmex.message"), kKey),
              apnsObject(R"({"title":"Ann Author","body":"Ann Author is calling you","sound":"nudge.wav",
                             "userId":"5","roomId":"7","serverId":"00ff10ab"})"));
}

TEST_F(ApnsClientTest, IncomingCallIsAVoipPushInEitherForm)
{
    // A call goes to the app topic with ".voip" added and carries flat callkit members instead of
    // an aps dictionary.
    PushPeerRequest request = sendToSandbox(callPush(ClientType::iOS, QByteArray(), QStringLiteral("Ann")));
    EXPECT_EQ(request.m_headers.value("apns-push-type"), QStringLiteral("voip"));
    EXPECT_EQ(request.m_headers.value("apns-topic"), QStringLiteral("com.talmex.messenger.voip"));
    EXPECT_EQ(request.bodyJson(), apnsObject(R"({"callkit.messageType":"incoming-call",
        "callkit.serverId":"00ff10ab","callkit.callId":"00112233-4455-6677-8899-aabbccddeeff",
        "callkit.callerUserId":"5","callkit.calleeUserId":"21","callkit.roomId":"7","callkit.callerUserName":"Ann"})"));

    request = sendToSandbox(callPush(ClientType::iOS, QByteArray(), QString()));
    // An empty caller name leaves the member out instead of sending an empty string.
    EXPECT_FALSE(request.bodyJson().contains("callkit.callerUserName"));

    // A call id that is not 16 bytes long gives the nil UUID.
    IncomingCallPushNotification odd = callPush(ClientType::iOS, QByteArray(), QString());
    odd.m_callId = QByteArray("short");
    EXPECT_EQ(sendToSandbox(odd).bodyJson().value("callkit.callId").toString(),
              QStringLiteral("00000000-0000-0000-0000-000000000000"));

    // Encrypted: one member, without the caller's name.
    const QJsonObject body = sendToSandbox(callPush(ClientType::iOS, kKey, QStringLiteral("Ann"))).bodyJson();
    // The encrypted form is a single member and leaves out the caller name that the plain form
    // carries.
    EXPECT_EQ(body.keys(), QStringList{"talmex.call"});
    EXPECT_EQ(decrypt(body.value("talmex.call"), kKey),
              apnsObject(R"({"serverId":"00ff10ab","callId":"00112233-4455-6677-8899-aabbccddeeff",
                             "callerUserId":"5","calleeUserId":"21","roomId":"7"})"));
}

TEST_F(ApnsClientTest, TheProductionFlagPicksTheProductionHost)
{
    TextMessagePushNotification push = textMessagePush(ClientType::iOS, QByteArray());
    push.m_isClientSignedByProductionCertificate = true;
    m_client->send(push);
    ASSERT_TRUE(m_production.waitForRequests(1));
    EXPECT_EQ(m_production.lastRequest().m_path, QStringLiteral("/3/device/") + kDeviceToken);
    EXPECT_TRUE(m_sandbox.requests().isEmpty());
}

TEST_F(ApnsClientTest, PushesThatCannotBeSentSafelyAreSkippedAndLogged)
{
    struct Case {
        const char* name;
        QString deviceToken;
        QByteArray key;
        const char* logged;
    };
    // Three cases break the token's hex-only rule (empty, a path, a query); the fourth has a good
    // token but a 31-byte key, one short of AES-256's 32.
    const Case cases[] = {
        {"empty token", QString(), QByteArray(), "is not hexadecimal"},
        {"path in the token", QStringLiteral("abcd/../../other"), QByteArray(), "is not hexadecimal"},
        {"query in the token", QStringLiteral("abcd?x=1"), QByteArray(), "is not hexadecimal"},
        {"key of 31 bytes", kDeviceToken, kKey.left(31), "encryption key of 31 bytes cannot be used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        TextMessagePushNotification text = textMessagePush(ClientType::iOS, c.key);
        text.m_deviceToken = c.deviceToken;
        NudgePushNotification nudge = nudgePush(ClientType::iOS, c.key);
        nudge.m_deviceToken = c.deviceToken;
        IncomingCallPushNotification call = callPush(ClientType::iOS, c.key, QString());
        call.m_deviceToken = c.deviceToken;
        m_client->send(text);
        m_client->send(nudge);
        m_client->send(call);
        // Each of the three push kinds must log the reason once, so there are 3 matches per case.
        EXPECT_EQ(log.messages().filter(QLatin1String(c.logged)).size(), 3);
    }
    // A well-formed push afterwards is the first the peer sees.
    sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    // Exactly 1 shows that none of the 12 refused pushes, 4 cases times 3 kinds, reached the peer.
    EXPECT_EQ(m_sandbox.requests().size(), 1);
}

TEST_F(ApnsClientTest, ARefusalOrALostConnectionIsLogged)
{
    m_sandbox.answer(400, R"({"reason":"BadDeviceToken"})");
    test_support::LogCapture log;
    sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("BadDeviceToken")); }));
    const QStringList refusal = log.messages().filter(QStringLiteral("Unable to send push notification to iOS device. "));
    ASSERT_EQ(refusal.size(), 1);
    // The record must end with the escaped answer body in quotes, after an error part in
    // parentheses.
    EXPECT_TRUE(refusal.first().contains(QStringLiteral(" ( ")));
    EXPECT_TRUE(refusal.first().endsWith(QStringLiteral(") \"{\\\"reason\\\":\\\"BadDeviceToken\\\"}\"")))
        << refusal.first().toStdString();
    // The device token addresses one phone: it stays out of the log, also where
    // Qt's error text names the request's URL.
    EXPECT_FALSE(refusal.first().contains(kDeviceToken)) << refusal.first().toStdString();
    // The path prefix stays visible while the token after it is removed.
    EXPECT_TRUE(refusal.first().contains(QStringLiteral("/3/device/"))) << refusal.first().toStdString();

    m_sandbox.dropConnections();
    log.clear();
    sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Unable to send push notification to iOS device. ")); }));

    // The client recovers once the peer answers again.
    m_sandbox.answer(200, QByteArray());
    log.clear();
    sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    // A predicate that is never true makes this a plain 300 ms wait for any late log record.
    test_support::waitUntil([] { return false; }, 300);
    EXPECT_FALSE(log.contains(QStringLiteral("Unable to send")));
}

TEST_F(ApnsClientTest, AnOversizedAnswerIsCutOffAndNotLoggedWhole)
{
    // APNs explains a refusal in a few bytes of JSON; megabytes are not kept
    // in memory nor written into one log record.
    m_sandbox.answer(400, QByteArray(4 * 1024 * 1024, 'x'));
    test_support::LogCapture log;
    sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Unable to send push notification to iOS device. ")); }));
    const QStringList refusal = log.messages().filter(QStringLiteral("Unable to send push notification to iOS device. "));
    ASSERT_EQ(refusal.size(), 1);
    // Under 1024 characters although the answer was 4 MiB.
    EXPECT_LT(refusal.first().size(), 1024);
    // The cut answer must not be reported as a timeout.
    EXPECT_FALSE(log.contains(QStringLiteral("not complete within")));
    // Within 3 s no QNetworkReply may remain anywhere below the client, so the reply is released,
    // not left open.
    EXPECT_TRUE(test_support::waitUntil([&] { return m_client->findChildren<QNetworkReply*>().isEmpty(); }, 3000));
}

TEST_F(ApnsClientTest, ARefusalWithinTheBodyBoundIsQuotedOnlyInPart)
{
    // Kept in memory, as under the bound, but not written into the record whole.
    m_sandbox.answer(400, "{\"reason\":\"" + QByteArray(60 * 1024, 'r') + "\"}");
    test_support::LogCapture log;
    sendToSandbox(textMessagePush(ClientType::iOS, QByteArray()));
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Unable to send push notification to iOS device. ")); }));
    const QStringList refusal = log.messages().filter(QStringLiteral("Unable to send push notification to iOS device. "));
    ASSERT_EQ(refusal.size(), 1);
    EXPECT_LT(refusal.first().size(), 2048);
    EXPECT_TRUE(refusal.first().contains(QStringLiteral("{\\\"reason\\\":\\\"rrr")))
        << refusal.first().left(200).toStdString();
    // 60 KiB of 'r' is 61,440 characters, plus the 13 characters of the JSON wrapping around them,
    // gives the reported 61,453.
    EXPECT_TRUE(refusal.first().contains(QStringLiteral("(cut, %1 characters)").arg(60 * 1024 + 13)));
}

TEST_F(ApnsClientTest, WithoutATokenThePushStillGoesOutAndItsRefusalIsLogged)
{
    // A separate token service peer is used, and the test waits for its first request so that the
    // manager's token request has gone out before the push.
    PushPeer noTokens(PushPeer::Mode::TokenService);
    push_notification_sender_impl::PushTokenManager manager(
        m_engine, settings(&m_production, &m_sandbox, nullptr, &noTokens), nullptr);
    ASSERT_TRUE(noTokens.waitForRequests(1));
    ApnsClient client(&manager, nullptr);
    m_sandbox.answer(403, R"({"reason":"MissingProviderToken"})");
    test_support::LogCapture log;
    client.send(textMessagePush(ClientType::iOS, QByteArray()));
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Unable to send push notification to iOS device. ")); }));
    ASSERT_TRUE(m_sandbox.waitForRequests(1));
    // Qt leaves out an authorization header that holds only "bearer ".
    EXPECT_TRUE(m_sandbox.lastRequest().m_headers.value("authorization").trimmed().size() <= 6);
    EXPECT_TRUE(log.contains(QStringLiteral("MissingProviderToken")));
}

TEST_F(ApnsClientTest, ThePeerRefusesHttp1)
{
    // The HTTP/2 requests above reach the peer only because HTTP/2 was
    // negotiated: a client limited to HTTP/1.1 is turned away.
    QNetworkAccessManager manager;
    // Resolving an absolute path against the base URL keeps the peer's scheme, host and port.
    QNetworkRequest request(m_sandbox.baseUrl().resolved(QUrl(QStringLiteral("/3/device/00"))));
    // With HTTP/2 forbidden, Qt sends the request over HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Trusts the test CA, so the request fails on the protocol and not on certificate checks.
    configuration.setCaCertificates(PushTestCertificates::instance().caCertificates());
    request.setSslConfiguration(configuration);
    QNetworkReply* reply = manager.post(request, QByteArray("{}"));
    ASSERT_TRUE(test_support::waitUntil([&] { return reply->isFinished(); }, 15000));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    EXPECT_TRUE(m_sandbox.requests().isEmpty());
    // A manager without auto-deletion leaves the reply to its caller, so the test deletes it.
    delete reply;
}

} // namespace

namespace {

// This second unnamed namespace is the same namespace as the first, so the fixture and the helpers
// above remain visible here.
TEST_F(ApnsClientTest, APeerThatStallsOrDripsItsAnswerEndsEachRequestAtTheDeadline)
{
    // Silent, or a byte every half second (never silent for the time-out):
    // either way each request ends when its deadline passes.
    for (const bool isDripping : {false, true}) {
        SCOPED_TRACE(isDripping ? "dripping" : "silent");
        PushNotificationSettings stalled = settings(&m_production, &m_sandbox, nullptr, m_tokenService.get());
        // A 1500 ms timeout keeps the test short; the settings are copied into the new manager, so
        // the fixture's own client keeps its timeout.
        stalled.m_requestTimeoutMillis = 1500;
        push_notification_sender_impl::PushTokenManager manager(m_engine, stalled, nullptr);
        ApnsClient client(&manager, nullptr);
        if (isDripping)
            m_sandbox.dripAnswers();
        else
            m_sandbox.hangRequests();
        const qsizetype before = m_sandbox.requests().size();
        test_support::LogCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < 3; ++i)
            client.send(textMessagePush(ClientType::iOS, QByteArray()));
        // All three requests must reach the peer before the logged outcomes are counted.
        ASSERT_TRUE(m_sandbox.waitForRequests(int(before) + 3));
        EXPECT_TRUE(test_support::waitUntil(
            [&] {
                return log.messages().filter(QStringLiteral("Unable to send push notification to iOS device. ")).size()
                    == 3;
            },
            10000));
        // Three deadlines of 1500 ms fit within 6000 ms whether they end together or one after
        // another; the bound catches a request held far past its deadline.
        EXPECT_LT(elapsed.elapsed(), 6000);
        // Each of the three is reported as abandoned, with the configured milliseconds in the
        // text.
        EXPECT_EQ(log.messages().filter(QStringLiteral("not complete within 1500 ms; abandoned.")).size(), 3);
        // An abandoned reply has no body to show, and reading none warns nothing.
        EXPECT_FALSE(log.contains(QStringLiteral("device not open")));
        // No request stays open: each reply is gone once it has been logged.
        EXPECT_TRUE(test_support::waitUntil([&] { return client.findChildren<QNetworkReply*>().isEmpty(); }, 3000));
    }
}

} // namespace
