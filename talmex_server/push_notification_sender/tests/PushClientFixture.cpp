/*
 * Shared parts of the push-client tests: fixed sample values, a token manager fed by a local token
 * service, one builder for each record kind, and a helper that opens encrypted payload members.
 * startTokenManager uses m_engine, so it must run after PushFixture::SetUp. It also replaces
 * m_tokenService and m_pushTokenManager on each call. The builders fill every member from the same
 * constants, so tests can compare whole JSON objects.
 */
#include "PushClientFixture.h"

#include "TestUtil.h"

#include "aes_crypt/AesCrypt.h"

#include <QJsonDocument>

// 32 ASCII bytes, used both to encrypt in the client and to decrypt in decrypt.
const QByteArray PushClientFixture::kKey = QByteArray("0123456789abcdef0123456789ABCDEF");
const QByteArray PushClientFixture::kServerId = QByteArray::fromHex("00ff10ab");
// 16 bytes, which FCM payloads carry as dashed hex text.
const QByteArray PushClientFixture::kCallId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
const QString PushClientFixture::kDeviceToken =
    QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90");

void PushClientFixture::startTokenManager(const PushPeer* apnsProduction, const PushPeer* apnsSandbox,
                                          const PushPeer* fcm)
{
    m_tokenService = std::make_unique<PushPeer>(PushPeer::Mode::TokenService);
    // 1700000000000 / 1000 + 3600 = 1700003600 seconds, one hour past the fixture clock's start,
    // used for both tokens.
    const qint64 expiry = kStartUtcMillis / 1000 + 3600;
    // The reply is set before the manager exists, so its first request already gets both tokens.
    m_tokenService->answer(200, tokensReply(QStringLiteral("apns-token"), expiry, QStringLiteral("fcm-token"), expiry));
    m_pushTokenManager = std::make_unique<push_notification_sender_impl::PushTokenManager>(
        m_engine, settings(apnsProduction, apnsSandbox, fcm, m_tokenService.get()), nullptr);
    // Blocks for up to 15000 until the FCM token is in, so a client created next has a token for
    // its first send.
    ASSERT_TRUE(test_support::waitUntil([&] { return !m_pushTokenManager->fcmToken().isNull(); }, 15000));
}

TextMessagePushNotification PushClientFixture::textMessagePush(ClientType clientType, const QByteArray& key)
{
    TextMessagePushNotification push;
    push.m_clientType = clientType;
    push.m_title = QStringLiteral("Ann Author");
    // The non-ASCII letter checks that text survives encoding and encryption unchanged.
    push.m_body = QStringLiteral("Lunch at 12? \u00e9");
    push.m_deviceToken = kDeviceToken;
    // Badge and textMessageId are set, though the FCM payloads tested here leave both out.
    push.m_badge = 3;
    push.m_serverId = kServerId;
    push.m_userId = 21;
    push.m_roomId = 7;
    push.m_textMessageId = 1001;
    push.m_isClientSignedByProductionCertificate = false;
    push.m_encryptionKey = key;
    return push;
}

NudgePushNotification PushClientFixture::nudgePush(ClientType clientType, const QByteArray& key)
{
    NudgePushNotification push;
    push.m_clientType = clientType;
    push.m_title = QStringLiteral("Ann Author");
    push.m_body = QStringLiteral("Ann Author is calling you");
    push.m_deviceToken = kDeviceToken;
    push.m_serverId = kServerId;
    push.m_userId = 5;
    push.m_roomId = 7;
    push.m_encryptionKey = key;
    return push;
}

IncomingCallPushNotification PushClientFixture::callPush(ClientType clientType, const QByteArray& key,
                                                         const QString& callerUserName)
{
    IncomingCallPushNotification push;
    push.m_clientType = clientType;
    push.m_callId = kCallId;
    push.m_serverId = kServerId;
    push.m_deviceToken = kDeviceToken;
    push.m_callerUserName = callerUserName;
    push.m_callerUserId = 5;
    push.m_calleeUserId = 21;
    push.m_roomId = 7;
    push.m_encryptionKey = key;
    return push;
}

// Base64 text is decoded and then decrypted with AesCrypt under the key. The result must parse as
// JSON, and the plaintext is printed when it does not.
QJsonObject PushClientFixture::decrypt(const QJsonValue& encrypted, const QByteArray& key)
{
    // A non-string value yields empty input, so the parse check below fails as well.
    EXPECT_TRUE(encrypted.isString());
    AesCrypt crypt;
    const QByteArray plain = crypt.decrypt(QByteArray::fromBase64(encrypted.toString().toLatin1()), key);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(plain, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << plain.toStdString();
    // Compact form: no whitespace between tokens.
    EXPECT_EQ(document.toJson(QJsonDocument::Compact), plain);
    return document.object();
}
