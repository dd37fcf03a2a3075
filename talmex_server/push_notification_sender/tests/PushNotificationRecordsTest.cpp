/*
 * Checks the toString output of the three push record types and of PushAccessToken. Each prints
 * its class name and members in brackets, with byte members as hex. The encryption key, device
 * token and access token appear only as their length.
 */
#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "push_notification_sender_impl/PushAccessToken.h"

#include <gtest/gtest.h>

namespace {

TEST(PushNotificationRecordsTest, PrintEveryMemberButNeverTheKeyOrTheToken)
{
    TextMessagePushNotification text;
    text.m_clientType = ClientType::iOS;
    text.m_title = QStringLiteral("Ann");
    text.m_serverId = QByteArray::fromHex("0aff");
    text.m_textMessageId = 1001;
    text.m_encryptionKey = QByteArray(32, 'k');
    text.m_deviceToken = QStringLiteral("a1b2c3d4");
    // The 8-character device token prints as "(8 characters)" and the 32-byte key as "(32 bytes)".
    // The serverId bytes print as hex "0aff". Members left unset print as their defaults: empty
    // text, 0 and false.
    EXPECT_EQ(text.toString(),
              QStringLiteral("TextMessagePushNotification[m_clientType=iOS, m_title=Ann, m_body=, "
                             "m_deviceToken=(8 characters), "
                             "m_badge=0, m_serverId=0aff, m_userId=0, m_roomId=0, m_textMessageId=1001, "
                             "m_isClientSignedByProductionCertificate=false, m_encryptionKey=(32 bytes)]"));

    NudgePushNotification nudge;
    nudge.m_clientType = ClientType::Android;
    EXPECT_TRUE(nudge.toString().startsWith(QStringLiteral("NudgePushNotification[m_clientType=Android, ")));
    // A record with no key still prints the key member, as a zero length.
    EXPECT_TRUE(nudge.toString().endsWith(QStringLiteral("m_encryptionKey=(0 bytes)]")));

    IncomingCallPushNotification call;
    call.m_callId = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    call.m_callerUserName = QStringLiteral("Bob");
    call.m_deviceToken = QStringLiteral("voip-token-of-bob");
    EXPECT_TRUE(call.toString().contains(QStringLiteral("m_callId=00112233445566778899aabbccddeeff, ")));
    EXPECT_TRUE(call.toString().contains(QStringLiteral("m_callerUserName=Bob, ")));
    // Checks that the token's characters appear nowhere in the text.
    EXPECT_FALSE(call.toString().contains(call.m_deviceToken));

    const push_notification_sender_impl::PushAccessToken token(QStringLiteral("secret"),
                                                               QDateTime::fromSecsSinceEpoch(60, Qt::UTC));
    // "secret" prints as 6 characters. The expiry, 60 seconds after the epoch, prints in ISO form
    // with a Z suffix.
    EXPECT_EQ(token.toString(), QStringLiteral("PushAccessToken[m_accessToken=(6 characters), "
                                               "m_expirationTime=1970-01-01T00:01:00Z]"));
}

} // namespace
