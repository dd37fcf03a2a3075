/*
 * Tests ServerProperty, which holds one server setting as a ServerPropertyType plus encoded bytes.
 * fromTypeAndData reads the bytes with the reader for the given type and stores what it read
 * re-encoded, as the permission and option cases show; the server id is the exception and is
 * stored unchanged. Typed from-constructors and to-accessors convert in both directions, and an
 * accessor for a different type yields that type's null, empty or merged default value. Unknown
 * type numbers and unreadable option records are logged, which the tests observe through
 * LogCapture.
 */
#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "server_property/ServerProperty.h"
#include "web_api/WebApiAccessTokens.h"

#include "TestUtil.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerPropertyType, FromIntAndName)
{
    test_support::LogCapture log;
    EXPECT_EQ(ServerPropertyType::fromInt(11).name(), "TalmexServerId");
    EXPECT_EQ(ServerPropertyType::fromInt(12).name(), "SelfSignedSslCertificateOptions");
    EXPECT_TRUE(log.messages().isEmpty());
    // 13 is past 12, -1 is negative, and 5 is not among the known numbers even though it is below
    // 11: each becomes Undefined and logs one record naming it.
    for (int outside : {13, -1, 5}) {
        log.clear();
        EXPECT_EQ(ServerPropertyType::fromInt(outside), ServerPropertyType::Undefined);
        EXPECT_EQ(log.messages(), QStringList({"Unexpected value: " + QString::number(outside)}));
    }
}

TEST(ServerProperty, NullAndEquality)
{
    const ServerProperty null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.type(), ServerPropertyType::Undefined);
    EXPECT_EQ(null.toString(), "ServerProperty[Null]");
    // A null property differs even from a TalmexServerId with empty data, so nullness comes from
    // the type, not from the bytes.
    EXPECT_FALSE(null == ServerProperty::fromTalmexServerId(QByteArray()));
    EXPECT_EQ(ServerProperty::fromTalmexServerId("ab"),
              ServerProperty::fromTypeAndData(ServerPropertyType::TalmexServerId, "ab"));
    EXPECT_FALSE(ServerProperty::fromTalmexServerId("ab") == ServerProperty::fromTalmexServerId("ac"));
}

TEST(ServerProperty, FromTypeAndDataReencodes)
{
    test_support::LogCapture log;
    // Undefined gives a null property without logging, unlike an unknown cast value below.
    EXPECT_TRUE(ServerProperty::fromTypeAndData(ServerPropertyType::Undefined, "data").isNull());
    EXPECT_TRUE(log.messages().isEmpty());

    // The older two-bool global form comes back in the seven-key form.
    const ServerProperty global =
        ServerProperty::fromTypeAndData(ServerPropertyType::BasicGlobalPermissions, hexBytes("01 01  01 00"));
    EXPECT_EQ(global.data().size(), 70);
    EXPECT_EQ(GlobalPermissions::fromByteArray(global.data()).m_canCreatePublicRoom, PermissionState::Denied);

    // Bytes that are no ArgList: every room right Inherited, read as Granted.
    const ServerProperty room =
        ServerProperty::fromTypeAndData(ServerPropertyType::BasicPublicRoomPermissions, hexBytes("FF FF"));
    EXPECT_EQ(room.type(), ServerPropertyType::BasicPublicRoomPermissions);
    // The stored data is the default encoding of RoomPermissions, the same 240 bytes embedded in
    // the room byte form.
    EXPECT_EQ(room.data().size(), 240);
    EXPECT_EQ(room.data(), RoomPermissions().toByteArray());
    EXPECT_EQ(room.toBasicPublicRoomPermissions(), RoomPermissions::allGranted());

    // The server id is kept as it is, also when empty.
    EXPECT_EQ(ServerProperty::fromTypeAndData(ServerPropertyType::TalmexServerId, hexBytes("00 FF 10")).data(),
              hexBytes("00 FF 10"));
    const ServerProperty emptyId = ServerProperty::fromTypeAndData(ServerPropertyType::TalmexServerId, {});
    // Unlike a null property, an empty server id still has the type TalmexServerId.
    EXPECT_FALSE(emptyId.isNull());
    EXPECT_TRUE(emptyId.data().isEmpty());

    // Tokens: unreadable bytes give the empty set.
    EXPECT_TRUE(
        ServerProperty::fromTypeAndData(ServerPropertyType::WebApiAccessTokens, hexBytes("FF")).data().isEmpty());

    log.clear();
    // A value cast from outside the enum yields null and logs "Unhandled:", while Undefined took
    // the silent path.
    EXPECT_TRUE(ServerProperty::fromTypeAndData(static_cast<ServerPropertyType::Value>(5), "x").isNull());
    EXPECT_TRUE(log.contains("Unhandled:"));
}

TEST(ServerProperty, UnreadableOptionRecordsAreReplacedVisibly)
{
    test_support::LogCapture log;
    // Readable records are re-encoded silently.
    const ServerProperty push =
        ServerProperty::fromTypeAndData(ServerPropertyType::PushNotificationOptions, hexBytes("01 01  01 00"));
    // The stored bytes are the re-encoding, here shorter than the input.
    EXPECT_EQ(push.data(), hexBytes("01 01"));
    // Empty input reads as a DirectoryServerOptions record whose own encoding is empty, so nothing
    // is logged.
    EXPECT_EQ(ServerProperty::fromTypeAndData(ServerPropertyType::DirectoryServerOptions, {}).data(), QByteArray());
    EXPECT_TRUE(log.messages().isEmpty());

    // An unreadable record becomes its null value's encoding, which reads back
    // as a record that is not null: that override is logged with the type.
    const ServerProperty smtp = ServerProperty::fromTypeAndData(ServerPropertyType::SmtpServerOptions, {});
    EXPECT_EQ(smtp.data(), SmtpServerOptions().toByteArray());
    EXPECT_FALSE(smtp.toSmtpServerOptions().isNull());
    EXPECT_TRUE(log.contains("Unreadable server property replaced by its null value: \"SmtpServerOptions\""))
        << log.messages().join('\n').toStdString();
    log.clear();

    const ServerProperty directory =
        ServerProperty::fromTypeAndData(ServerPropertyType::DirectoryServerOptions, hexBytes("01 01"));
    // Bytes that DirectoryServerOptions cannot read are stored as the same empty data that empty
    // input gives, and the type name appears in the log.
    EXPECT_TRUE(directory.data().isEmpty());
    EXPECT_TRUE(log.contains("DirectoryServerOptions"));
}

TEST(ServerProperty, BasicPermissionsMergeOverAllGranted)
{
    // A null property and one of another type both read as allGranted, and so does empty
    // permission data.
    EXPECT_EQ(ServerProperty().toBasicGlobalPermissions(), GlobalPermissions::allGranted());
    EXPECT_EQ(ServerProperty::fromSmtpServerOptions(SmtpServerOptions::defaultOptions()).toBasicGlobalPermissions(),
              GlobalPermissions::allGranted());
    EXPECT_EQ(
        ServerProperty::fromTypeAndData(ServerPropertyType::BasicGlobalPermissions, {}).toBasicGlobalPermissions(),
        GlobalPermissions::allGranted());
    EXPECT_EQ(ServerProperty().toBasicPrivateRoomPermissions(), RoomPermissions::allGranted());

    GlobalPermissions stored;
    stored.m_canChangePassword = PermissionState::Denied;
    GlobalPermissions expected = GlobalPermissions::allGranted();
    expected.m_canChangePassword = PermissionState::Denied;
    // Only m_canChangePassword is set in stored; the other rights are Inherited and come out
    // Granted after the merge, so Denied is the single difference from allGranted.
    EXPECT_EQ(ServerProperty::fromBasicGlobalPermissions(stored).toBasicGlobalPermissions(), expected);
}

TEST(ServerProperty, TypedAccessorsLookOnlyAtTheType)
{
    const ServerProperty smtp = ServerProperty::fromSmtpServerOptions(SmtpServerOptions::defaultOptions());
    // Each accessor checks the type first, so an SMTP property gives null or empty values for the
    // other types and still gives its own port, 587, from defaultOptions.
    EXPECT_TRUE(smtp.toDirectoryServerOptions().isNull());
    EXPECT_TRUE(smtp.toPushNotificationOptions().isNull());
    EXPECT_TRUE(smtp.toTalmexServerId().isEmpty());
    EXPECT_TRUE(smtp.toWebApiAccessTokens().userIdToTokenMap().isEmpty());
    EXPECT_EQ(smtp.toSmtpServerOptions().smtpServerPort(), 587);

    WebApiAccessTokens tokens;
    tokens.insert(WebApiAccessToken(3, -1, "t"));
    // The round trip keeps the lookup from token "t" to user 3.
    EXPECT_EQ(ServerProperty::fromWebApiAccessTokens(tokens).toWebApiAccessTokens().userIdByToken("t"), 3);
    EXPECT_TRUE(ServerProperty::fromServerSslOptions(ServerSslOptions(true, "c", "k", "p"))
                    .toServerSslOptions()
                    .isUseCaCertificateForSsl());
    EXPECT_TRUE(ServerProperty::fromUserSelfRegistrationOptions(UserSelfRegistrationOptions(true, false))
                    .toUserSelfRegistrationOptions()
                    .isUserSelfRegistrationEnabled());
    EXPECT_EQ(ServerProperty::fromSelfSignedSslCertificateOptions(SelfSignedSslCertificateOptions("c", "k"))
                  .toSelfSignedSslCertificateOptions()
                  .privateKeyInPem(),
              "k");
    // 3600000 ms is one hour: 60 × 60 × 1000.
    EXPECT_EQ(ServerProperty::fromDirectoryServerOptions(DirectoryServerOptions::defaultOptions())
                  .toDirectoryServerOptions()
                  .userSyncIntervalInMillis(),
              3600000);
}

TEST(ServerProperty, Text)
{
    // The server id prints as lower-case hex.
    EXPECT_EQ(ServerProperty::fromTalmexServerId(hexBytes("01 AB")).toString(),
              "ServerProperty[m_type=TalmexServerId, QString(toTalmexServerId().toHex())=01ab]");
    EXPECT_EQ(ServerProperty::fromPushNotificationOptions(PushNotificationOptions(true)).toString(),
              "ServerProperty[m_type=PushNotificationOptions, "
              "toPushNotificationOptions()=PushNotificationOptions[m_isPushNotificationsEnabled=true]]");
    const QString smtp =
        ServerProperty::fromSmtpServerOptions(SmtpServerOptions("h", 1, "u", "secret", "s", "n", false, false))
            .toString();
    // The fourth argument, "secret", must not appear in the printed text.
    EXPECT_FALSE(smtp.contains("secret"));
    // Tokens print only as a count, never their values.
    EXPECT_TRUE(ServerProperty::fromWebApiAccessTokens(WebApiAccessTokens())
                    .toString()
                    .endsWith("toWebApiAccessTokens()=WebApiAccessTokens[m_userIdToTokenMap.size()=0]]"));
}

} // namespace
