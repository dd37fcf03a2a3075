/*
 * Tests FcmClient against a local PushPeer in FCM mode: each test builds a sample record with the
 * fixture's builders, sends it, then checks the HTTP request the peer got or the lines the client
 * logged. The token manager is started with only the FCM peer live, and the client is created only
 * once it holds "fcm-token", so every request should carry that bearer. With no key, text and
 * nudge pushes are plain notifications with fixed texts; with a key, the content moves into one
 * encrypted data member. Calls are data messages with or without a key. A key that cannot encrypt,
 * a refusal, a dropped connection and a redirect are checked through LogCapture and the peer's
 * request count.
 */
#include "PushClientFixture.h"
#include "TestUtil.h"

#include "push_notification_sender_impl/FcmClient.h"

#include <QJsonDocument>

using push_notification_sender_impl::FcmClient;

namespace {

class FcmClientTest : public PushClientFixture {
protected:
    // Order matters: the base SetUp creates the engine the token manager needs, and the manager
    // must exist before the client that takes its pointer.
    void SetUp() override
    {
        PushClientFixture::SetUp();
        ASSERT_TRUE(m_fcm.isRunning());
        // Both APNs peers are null, so their URLs point to the closed port; only this peer and the
        // token service answer.
        startTokenManager(nullptr, nullptr, &m_fcm);
        // The client gets the manager's raw pointer. m_client belongs to the derived class and is
        // destroyed before the base's m_pushTokenManager, so the manager outlives it.
        m_client = std::make_unique<FcmClient>(m_pushTokenManager.get(), nullptr);
    }

    // The "message" object of the one request the peer received next, after
    // checking what every FCM request shares.
    template<typename Record>
    QJsonObject send(const Record& push)
    {
        // The count taken first makes the wait below look for this send's request, not one from an
        // earlier call in the same test.
        const int before = int(m_fcm.requests().size());
        m_client->send(push);
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void.
        EXPECT_TRUE(m_fcm.waitForRequests(before + 1));
        const PushPeerRequest request = m_fcm.lastRequest();
        EXPECT_EQ(request.m_method, QStringLiteral("POST"));
        EXPECT_EQ(request.m_path, QStringLiteral("/v1/projects/talmex-messenger/messages:send"));
        EXPECT_EQ(request.m_headers.value("authorization"), QStringLiteral("Bearer fcm-token"));
        EXPECT_EQ(request.m_headers.value("content-type"), QStringLiteral("application/json; charset=UTF-8"));
        const QJsonObject body = request.bodyJson();
        // The body must have no top-level member other than "message".
        EXPECT_EQ(body.keys(), QStringList{"message"});
        return body.value("message").toObject();
    }

    PushPeer m_fcm{PushPeer::Mode::Fcm};
    std::unique_ptr<FcmClient> m_client;
};

// QJsonObject equality ignores layout, so the literals below may be wrapped freely. Malformed text
// would give an empty object and make the comparison fail.
QJsonObject fcmObject(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST_F(FcmClientTest, WithoutKeyTextAndNudgeAreNotificationsWithFixedTexts)
{
    // With an empty key the record's own title and body do not appear. The text and nudge pushes
    // differ only in body, sound and channel_id.
    EXPECT_EQ(send(textMessagePush(ClientType::Android, QByteArray())),
              fcmObject(R"({"token":"a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90",
                  "android":{"priority":"high","notification":{"title":"Talmex","body":"You have a new message",
                  "sound":"default","channel_id":"default"}}})"));
    EXPECT_EQ(send(nudgePush(ClientType::Android, QByteArray())),
              fcmObject(R"({"token":"a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90",
                  "android":{"priority":"high","notification":{"title":"Talmex","body":"Someone is calling you",
                  "sound":"nudge.wav","channel_id":"nudge"}}})"));
}

TEST_F(FcmClientTest, WithKeyTextAndNudgeAreDataMessagesWithEncryptedContent)
{
    // The exact key list shows that the unencrypted message has no notification member beside the
    // data.
    QJsonObject message = send(textMessagePush(ClientType::Android, kKey));
    EXPECT_EQ(message.keys(), (QStringList{"android", "data", "token"}));
    EXPECT_EQ(message.value("android").toObject(), fcmObject(R"({"priority":"high"})"));
    EXPECT_EQ(message.value("data").toObject().keys(), QStringList{"talmex.message"});
    // The content carries the record's title and body unchanged. Ids arrive as strings (21 becomes
    // "21") and kServerId's four bytes arrive as lowercase hex. The record's badge 3 and
    // textMessageId 1001 are absent, because the whole object is compared.
    EXPECT_EQ(decrypt(message.value("data").toObject().value("talmex.message"), kKey),
              fcmObject(R"({"serverId":"00ff10ab","userId":"21","roomId":"7","title":"Ann Author",
                  "body":"Lunch at 12? \u00e9","sound":"default","channel_id":"default"})"));

    message = send(nudgePush(ClientType::Android, kKey));
    EXPECT_FALSE(message.contains("notification"));
    EXPECT_EQ(decrypt(message.value("data").toObject().value("talmex.message"), kKey),
              fcmObject(R"({"serverId":"00ff10ab","userId":"5","roomId":"7","title":"Ann Author",
                  "body":"Ann Author is calling you","sound":"nudge.wav","channel_id":"nudge"})"));
}

TEST_F(FcmClientTest, IncomingCallIsAlwaysADataMessageOfStrings)
{
    // Every data value is a string, members are prefixed "callkit.", and kCallId's 16 bytes arrive
    // in dashed 8-4-4-4-12 hex form.
    EXPECT_EQ(send(callPush(ClientType::Android, QByteArray(), QStringLiteral("Ann"))),
              fcmObject(R"({"token":"a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90",
                  "android":{"priority":"high"},
                  "data":{"callkit.messageType":"incoming-call","callkit.serverId":"00ff10ab",
                  "callkit.callId":"00112233-4455-6677-8899-aabbccddeeff","callkit.callerUserId":"5",
                  "callkit.calleeUserId":"21","callkit.roomId":"7","callkit.callerUserName":"Ann"}})"));
    // An empty caller name leaves the member out rather than sending an empty string.
    EXPECT_FALSE(send(callPush(ClientType::Android, QByteArray(), QString()))
                     .value("data")
                     .toObject()
                     .contains("callkit.callerUserName"));

    // Encrypted, the caller's name is part of the content, and only when set.
    QJsonObject data = send(callPush(ClientType::Android, kKey, QStringLiteral("Ann"))).value("data").toObject();
    // The encrypted call payload uses its own member name, "talmex.call", distinct from the one
    // used for text and nudge.
    EXPECT_EQ(data.keys(), QStringList{"talmex.call"});
    EXPECT_EQ(decrypt(data.value("talmex.call"), kKey),
              fcmObject(R"({"serverId":"00ff10ab","callId":"00112233-4455-6677-8899-aabbccddeeff",
                  "callerUserId":"5","calleeUserId":"21","roomId":"7","callerUserName":"Ann"})"));
    data = send(callPush(ClientType::Android, kKey, QString())).value("data").toObject();
    EXPECT_FALSE(decrypt(data.value("talmex.call"), kKey).contains("callerUserName"));
}

TEST_F(FcmClientTest, AKeyThatCannotEncryptDropsThePush)
{
    test_support::LogCapture log;
    // The first 16 of kKey's 32 bytes, a length the client rejects.
    const QByteArray shortKey = kKey.left(16);
    m_client->send(textMessagePush(ClientType::Android, shortKey));
    m_client->send(nudgePush(ClientType::Android, shortKey));
    m_client->send(callPush(ClientType::Android, shortKey, QString()));
    // The count is read right after the sends, so each rejection is logged during send, once for
    // each of the three record kinds.
    EXPECT_EQ(log.messages().filter(QStringLiteral("encryption key of 16 bytes cannot be used")).size(), 3);
    send(textMessagePush(ClientType::Android, QByteArray()));
    // One request, the keyless one, proves none of the three rejected records reached the peer.
    EXPECT_EQ(m_fcm.requests().size(), 1);
}

// The refusal's body is the peer's text: printed quoted, its line breaks
// escaped, it cannot start a log record of its own.
TEST_F(FcmClientTest, ARefusalBodyStaysOnItsRecordsLine)
{
    // The body holds a line break followed by text shaped like the start of a log record.
    m_fcm.answer(400, "refused\n12:34:56:789 CRITICAL Forged::record:1 - forged");
    test_support::LogCapture log;
    send(textMessagePush(ClientType::Android, QByteArray()));
    // The refusal is logged only when the reply arrives, after send has returned, so the test
    // polls.
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Cannot send push notification to Android device:")); }));
    const QStringList refusal = log.messages().filter(QStringLiteral("Cannot send push notification to Android device:"));
    ASSERT_EQ(refusal.size(), 1);
    EXPECT_FALSE(refusal.first().contains(QLatin1Char('\n'))) << refusal.first().toStdString();
    // The logged body is quoted, and its line break appears as the two characters backslash and n.
    EXPECT_TRUE(refusal.first().contains(QStringLiteral("\"refused\\n12:34:56:789 CRITICAL Forged")))
        << refusal.first().toStdString();
}

TEST_F(FcmClientTest, ARefusalOrALostConnectionIsLogged)
{
    // A JSON error body of the kind FCM returns.
    m_fcm.answer(400, R"({"error":{"code":400,"status":"INVALID_ARGUMENT"}})");
    test_support::LogCapture log;
    send(textMessagePush(ClientType::Android, QByteArray()));
    ASSERT_TRUE(test_support::waitUntil([&] { return log.contains(QStringLiteral("INVALID_ARGUMENT")); }));
    const QStringList refusal = log.messages().filter(QStringLiteral("Cannot send push notification to Android device:"));
    ASSERT_EQ(refusal.size(), 1);
    // The body follows " ; " and is quoted, with its own quotes escaped.
    EXPECT_TRUE(refusal.first().contains(QStringLiteral(" ; \"{\\\"error\\\"")))
        << refusal.first().toStdString();

    // The peer still counts the next request (the wait for 2 below) but closes the connection
    // without a reply.
    m_fcm.dropConnections();
    // Clearing keeps the earlier refusal from satisfying the wait below.
    log.clear();
    m_client->send(textMessagePush(ClientType::Android, QByteArray()));
    EXPECT_TRUE(m_fcm.waitForRequests(2));
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Cannot send push notification to Android device:")); }));
}

TEST_F(FcmClientTest, ARedirectToAnotherHostIsRefusedAndTheTokenStaysHome)
{
    // The bearer token is for the push service alone: a redirect elsewhere
    // must not carry it (nor the push) on.
    PushPeer elsewhere(PushPeer::Mode::Fcm);
    ASSERT_TRUE(elsewhere.isRunning());
    // The peer answers with a redirect to a path on a second live FCM-mode peer, which would
    // record any request that followed it.
    m_fcm.redirectTo(elsewhere.baseUrl().resolved(QUrl(QStringLiteral("/collect"))));
    test_support::LogCapture log;
    m_client->send(textMessagePush(ClientType::Android, QByteArray()));
    ASSERT_TRUE(m_fcm.waitForRequests(1));
    EXPECT_TRUE(test_support::waitUntil(
        [&] { return log.contains(QStringLiteral("Cannot send push notification to Android device:")); }));
    // The predicate never holds, so this waits out the whole timeout and gives a followed redirect
    // time to arrive before the empty check.
    test_support::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

} // namespace
