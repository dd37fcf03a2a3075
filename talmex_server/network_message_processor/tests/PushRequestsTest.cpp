// Requests that end in pushes, through a real server to a local HTTPS push
// peer (FCM and the token service under node): the nudge and the
// administrator's test push.
#include "ProcessorServerFixture.h"

#include "PushPeer.h"
#include "TalmexServer.h"
#include "TestUtil.h"
#include "aes_crypt/AesCrypt.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/ServerOptionMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "options/PushNotificationOptions.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

namespace csp = client_server_protocol;

// The same 32-byte key is set on every phone session and is used by pushesReceived to decrypt what
// the FCM peer received.
const QByteArray kPushKey(32, 'k');

class PushRequestsTest : public ProcessorServerFixture {
protected:
    void SetUp() override
    {
        // Both local peers must be up before the server starts, since its settings point at them.
        ASSERT_TRUE(m_fcm.isRunning() && m_tokenService.isRunning());
        // The tokens stay valid for an hour from now, so none expires during a test.
        const qint64 expiry = QDateTime::currentSecsSinceEpoch() + 3600;
        const QJsonObject token{{QStringLiteral("access_token"), QStringLiteral("token")},
                                {QStringLiteral("expiration_time"), expiry}};
        // The answer is queued before the fixture's SetUp starts the server. One object carries
        // tokens for both apns and fcm.
        m_tokenService.answer(200, QJsonDocument(QJsonObject{{QStringLiteral("tokens"),
                                                              QJsonObject{{QStringLiteral("apns"), token},
                                                                          {QStringLiteral("fcm"), token}}}})
                                       .toJson(QJsonDocument::Compact));
        ProcessorServerFixture::SetUp();
        // Pushes are switched on in the server properties only after SetUp has created the
        // database.
        m_db->engine()->serverPropertyEngine()->setPushNotificationOptions(PushNotificationOptions(true));
    }

    PushNotificationSettings pushNotificationSettings() const override
    {
        // Every service first points at port 1 of the loopback, where nothing answers. Only FCM
        // and the token service are then moved to the local peers, and the peers' CA certificates
        // are trusted so that TLS to them succeeds.
        PushNotificationSettings settings =
            PushNotificationSettings::withAllServicesAt(QUrl(QStringLiteral("https://127.0.0.1:1")));
        settings.m_fcmBaseUrl = m_fcm.baseUrl();
        settings.m_pushTokenServiceBaseUrl = m_tokenService.baseUrl();
        settings.m_trustedCaCertificates = PushTestCertificates::instance().caCertificates();
        return settings;
    }

    // A phone session of the user with a device token and a push key.
    ProcessorTestClient* logInPhone(qint64 userId)
    {
        ProcessorTestClient* phone = connectClient();
        // The device name "device-of-<id>" is what later shows up as the FCM token of this phone's
        // pushes.
        const auto login = phone->ask<csp::LoginResponse>(
            csp::LoginRequest(csp::Request::nextRequestId(), userName(userId), QString::fromLatin1(test_db::kPassword),
                              ClientType::Android, QStringLiteral("device-of-%1").arg(userId), true));
        EXPECT_TRUE(login && login->status() == LoginResponseStatus::Success);
        // The key set here is the kPushKey that pushesReceived decrypts with, so the pushes to
        // this session can be read.
        const auto keyed = phone->ask<csp::SetPushNotificationEncryptionKeyResponse>(
            csp::SetPushNotificationEncryptionKeyRequest(csp::Request::nextRequestId(), kPushKey));
        EXPECT_TRUE(keyed && keyed->error() == csp::ResponseError());
        return phone;
    }

    // The token and the decrypted content of each FCM request so far.
    QList<std::pair<QString, QJsonObject>> pushesReceived() const
    {
        QList<std::pair<QString, QJsonObject>> pushes;
        for (const PushPeerRequest& request : m_fcm.requests()) {
            // The encrypted payload is base64 text under message.data["talmex.message"].
            const QJsonObject message = request.bodyJson().value(QStringLiteral("message")).toObject();
            const QString encrypted =
                message.value(QStringLiteral("data")).toObject().value(QStringLiteral("talmex.message")).toString();
            AesCrypt crypt;
            const QByteArray plain = crypt.decrypt(QByteArray::fromBase64(encrypted.toLatin1()), kPushKey);
            // Each entry pairs the target token with the decrypted JSON object.
            pushes.append({message.value(QStringLiteral("token")).toString(), QJsonDocument::fromJson(plain).object()});
        }
        return pushes;
    }

    // The peers are members, so they exist before SetUp checks them and before the server is given
    // their URLs.
    PushPeer m_fcm{PushPeer::Mode::Fcm};
    PushPeer m_tokenService{PushPeer::Mode::TokenService};
};

} // namespace

// The nudged member hears it by event and, on the phone, by a push titled
// with the sender's name; a target outside the room gets neither.
TEST_F(PushRequestsTest, NudgeReachesTheChosenMemberByEventAndPush)
{
    // The sender logs in without a phone session, so it has no device token of its own.
    ProcessorTestClient* sender = connectClient();
    logIn(sender, test_db::kMember);
    ProcessorTestClient* phone = logInPhone(test_db::kMember2);
    ProcessorTestClient* outsider = logInPhone(test_db::kOutsider);

    // kMember2 is in the public room; kOutsider is not, so only kMember2 should hear the nudge.
    const auto nudged = sender->ask<csp::SendNudgeResponse>(csp::SendNudgeRequest(
        csp::Request::nextRequestId(), test_db::kPublicRoom, FlatSet<qint64>({test_db::kMember2, test_db::kOutsider})));
    ASSERT_TRUE(nudged);
    EXPECT_EQ(nudged->error(), csp::ResponseError());
    const auto event = phone->next<csp::NudgeEvent>();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->roomId(), test_db::kPublicRoom);
    EXPECT_EQ(event->senderUserId(), test_db::kMember);

    // The test waits for the first push, then the full 300 ms, so that any extra push would
    // already be counted below.
    ASSERT_TRUE(m_fcm.waitForRequests(1));
    test_support::waitUntil([] { return false; }, 300);
    const auto pushes = pushesReceived();
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].first, QStringLiteral("device-of-%1").arg(test_db::kMember2));
    EXPECT_EQ(pushes[0].second.value(QStringLiteral("title")).toString(), userName(test_db::kMember));
    EXPECT_EQ(pushes[0].second.value(QStringLiteral("body")).toString(),
              userName(test_db::kMember) + QStringLiteral(" is calling you"));
    EXPECT_EQ(pushes[0].second.value(QStringLiteral("roomId")).toString(), QString::number(test_db::kPublicRoom));
    // The outsider gets no event within 500 ms.
    EXPECT_FALSE(outsider->next<csp::NudgeEvent>(500));
}

// A member whose suspension was just answered gets no nudge push on the phone
// of the session it ended, while the other member nudged with it does.
TEST_F(PushRequestsTest, ANudgeRightAfterASuspensionPushesOnlyToTheLiveSession)
{
    ProcessorTestClient* admin = connectClient();
    logIn(admin, test_db::kAdmin);
    logInPhone(test_db::kMember2);
    logInPhone(test_db::kModerator);

    // Sent together: the nudge comes well within the second in which the
    // suspended member's connections still stand.
    admin->send(csp::SetUserStatusRequest(csp::Request::nextRequestId(), test_db::kMember2, UserStatus::Suspended));
    // The nudge follows the suspension request at once, without waiting for its answer.
    admin->send(csp::SendNudgeRequest(csp::Request::nextRequestId(), test_db::kPublicRoom,
                                      FlatSet<qint64>({test_db::kMember2, test_db::kModerator})));
    // The suspension's answer must arrive first, because next drops everything before its match
    // and would otherwise lose the nudge answer.
    const auto suspended = admin->next<csp::SetUserStatusResponse>();
    ASSERT_TRUE(suspended);
    ASSERT_EQ(suspended->error(), csp::ResponseError());
    const auto nudged = admin->next<csp::SendNudgeResponse>();
    ASSERT_TRUE(nudged);
    EXPECT_EQ(nudged->error(), csp::ResponseError());

    ASSERT_TRUE(m_fcm.waitForRequests(1));
    // The full 500 ms pass, so that a late push to the suspended session would also show up.
    test_support::waitUntil([] { return false; }, 500);
    const auto pushes = pushesReceived();
    // Only the moderator's phone gets a push; the suspended kMember2 gets none.
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes[0].first, QStringLiteral("device-of-%1").arg(test_db::kModerator));
}

// The administrator's test push goes to the administrator's own phones only,
// or to every phone of every user.
TEST_F(PushRequestsTest, TestPushGoesToTheSendersOrToEveryonesPhones)
{
    // The administrator also logs in as a phone, so it has a device token for the SenderOnly push.
    ProcessorTestClient* admin = logInPhone(test_db::kAdmin);
    logInPhone(test_db::kMember);
    using Target = csp::TestPushNotificationRequest;
    const auto own = admin->ask<csp::TestPushNotificationResponse>(
        csp::TestPushNotificationRequest(csp::Request::nextRequestId(), Target::SenderOnly));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->error(), csp::ResponseError());
    // The SenderOnly push reaches the administrator's single device.
    ASSERT_TRUE(m_fcm.waitForRequests(1));
    const auto all = admin->ask<csp::TestPushNotificationResponse>(
        csp::TestPushNotificationRequest(csp::Request::nextRequestId(), Target::AllUsers));
    ASSERT_TRUE(all);
    // There are three pushes in all: one from SenderOnly, then one for each of the two phones from
    // AllUsers.
    ASSERT_TRUE(m_fcm.waitForRequests(3));
    test_support::waitUntil([] { return false; }, 300);
    QStringList tokens;
    for (const auto& [token, content] : pushesReceived()) {
        tokens.append(token);
        EXPECT_EQ(content.value(QStringLiteral("title")).toString(), QStringLiteral("Test Notification"));
        EXPECT_EQ(content.value(QStringLiteral("body")).toString(), QStringLiteral("This is test push notification"));
    }
    // The order in which the pushes arrive is not fixed, so the tokens are sorted before they are
    // compared.
    tokens.sort();
    EXPECT_EQ(tokens, QStringList({QStringLiteral("device-of-1"), QStringLiteral("device-of-1"),
                                   QStringLiteral("device-of-3")}));
}
