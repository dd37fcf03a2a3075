// A list that does not read is logged whole ("Wrong args:"), except the values
// that carry a credential: passwords, tokens, keys and verification codes.

#include "NetworkMessage.h"
#include "NetworkMessageType.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace client_server_protocol;

TEST(SecretsInRefusedListsTest, CredentialsNeverReachTheRecord)
{
    // Each case gives a message type, how many values its list holds, the positions that get the
    // secret, and whether the secret goes in as a ByteArray or as a String.
    struct Case {
        NetworkMessageType::Value type;
        int valueCount;
        QList<int> secretIndexes;
        bool secretIsBytes;
    };
    const Case cases[] = {
        {NetworkMessageType::CreateUserRequest, 4, {2}, false},
        {NetworkMessageType::SetUserPasswordRequest, 4, {2, 3}, false},
        {NetworkMessageType::UserSelfRegistrationRequest, 5, {2, 4}, false},
        {NetworkMessageType::CheckEmailAddressVerificationCodeRequest, 4, {3}, false},
        {NetworkMessageType::SetVoIPDeviceTokenRequest, 2, {1}, false},
        {NetworkMessageType::SetPushNotificationEncryptionKeyRequest, 2, {1}, true},
        {NetworkMessageType::RenewWebApiAccessTokenResponse, 2, {1}, true},
        {NetworkMessageType::ForceUserToChangeItsPasswordResponse, 4, {3}, false},
        // Option records carry passwords and keys inside their bytes.
        {NetworkMessageType::SetSmtpServerOptionsRequest, 2, {1}, true},
        {NetworkMessageType::SmtpServerOptionsResponse, 3, {2}, true},
        {NetworkMessageType::SetDirectoryServerOptionsRequest, 3, {1}, true},
        {NetworkMessageType::DirectoryServerOptionsResponse, 3, {2}, true},
        {NetworkMessageType::SetServerSslOptionsRequest, 3, {1}, true},
        {NetworkMessageType::ServerSslOptionsResponse, 3, {2}, true},
        {NetworkMessageType::SetPushNotificationOptionsRequest, 2, {1}, true},
        {NetworkMessageType::PushNotificationOptionsResponse, 3, {2}, true},
    };
    const QByteArray secret("hunter2-secret");
    // How the bytes of a ByteArray value print in a list's text.
    ArgList probe;
    probe.append(secret);
    // Cutting the leading "ArgList[" and the last character leaves only the text of the single
    // value, so the check assumes no particular way of printing bytes.
    const QString secretBytesText = probe.toString().mid(QStringLiteral("ArgList[").size()).chopped(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(NetworkMessageType(c.type).name().toStdString());
        // The request id is a String, so the list never reads.
        ArgList args;
        // No case puts a secret at position 0, so plain-0 exists for every case and can be checked
        // at the end.
        for (int i = 0; i < c.valueCount; ++i) {
            if (c.secretIndexes.contains(i)) {
                if (c.secretIsBytes)
                    args.append(secret);
                else
                    args.append(QString::fromLatin1(secret));
            } else {
                // Every position that is not secret gets its own plain value. plain-0 must still
                // reach the log, which shows the list was recorded with only the secrets held
                // back.
                args.append(QStringLiteral("plain-%1").arg(i));
            }
        }
        const qint16 type = c.type;
        // The factory's input is the 2-byte type number, copied in host byte order, followed by
        // the list's bytes.
        const QByteArray bytes = QByteArray(reinterpret_cast<const char*>(&type), 2) + args.toByteArray();
        test_support::LogCapture log;
        const std::unique_ptr<NetworkMessage> message(NetworkMessage::createFromByteArray(bytes));
        // The factory refuses the body and returns null.
        EXPECT_FALSE(message);
        bool sawRecord = false;
        for (const QString& record : log.messages()) {
            // At least one record must be the "Wrong args:" one, so an empty log cannot pass.
            // Every record must lack the secret both as text and as printed bytes.
            sawRecord = sawRecord || record.startsWith(QStringLiteral("Wrong args:"));
            EXPECT_FALSE(record.contains(QLatin1String(secret))) << record.toStdString();
            EXPECT_FALSE(record.contains(secretBytesText)) << record.toStdString();
        }
        EXPECT_TRUE(sawRecord) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("plain-0")));
    }
}
