/*
 * Checks the option records through their public calls: toByteArray and fromByteArray for the
 * written form, defaultOptions against the plain constructor, and toString for debug text. Fixed
 * byte vectors pin the exact bytes each record writes. Round trips and prefix reads show that
 * reading gives back what was written and that input cut short reads as a null record. Failed
 * reads are observed through a LogCapture, whose messages name the type and index of the value
 * that could not be read, and DirectoryFieldMapping gets its own tests for its fourteen keys and
 * for missing or unknown keys.
 */
#include "options/DirectoryFieldMapping.h"
#include "options/DirectoryServerOptions.h"
#include "options/PushNotificationOptions.h"
#include "options/SelfSignedSslCertificateOptions.h"
#include "options/ServerSslOptions.h"
#include "options/SmtpServerOptions.h"
#include "options/UserSelfRegistrationOptions.h"
#include "serialization/ArgList.h"
#include "serialization/ArgReader.h"

#include "TestUtil.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One expected encoding: a label for SCOPED_TRACE, a lambda that builds and writes the record only
// when the loop calls it, and the expected bytes as hex text.
struct ByteVector {
    const char* name;
    std::function<QByteArray()> write;
    const char* hex;
};

TEST(OptionRecords, WriteTheirByteVectors)
{
    // Null push, self-registration, SMTP and server SSL records still write a full member list,
    // while null self-signed and directory records write no bytes at all; EmptyBytes depends on
    // that split. The push default writes the same bytes as an explicitly enabled record.
    const QList<ByteVector> vectors = {
        {"push enabled", [] { return PushNotificationOptions(true).toByteArray(); }, "01 01"},
        {"push null", [] { return PushNotificationOptions().toByteArray(); }, "01 00"},
        {"push default", [] { return PushNotificationOptions::defaultOptions().toByteArray(); }, "01 01"},
        {"self-registration null", [] { return UserSelfRegistrationOptions().toByteArray(); }, "01 00 01 00"},
        {"self-registration set", [] { return UserSelfRegistrationOptions(true, false).toByteArray(); },
         "01 01 01 00"},
        {"smtp default", [] { return SmtpServerOptions::defaultOptions().toByteArray(); },
         "1A 00000000  05 4B 02  1A 00000000  1A 00000000  1A 00000000  1A 00000000  01 00  01 00"},
        {"smtp values",
         [] { return SmtpServerOptions("h", 25, "u", "p", "s", "n", true, false).toByteArray(); },
         "1A 01000000 68  05 19 00  1A 01000000 75  1A 01000000 70  1A 01000000 73  1A 01000000 6E  01 01  01 00"},
        {"ssl values", [] { return ServerSslOptions(true, "C", "K", "P").toByteArray(); },
         "01 01  1A 01000000 43  1A 01000000 4B  1A 01000000 50"},
        {"ssl null", [] { return ServerSslOptions().toByteArray(); },
         "01 00  1A 00000000  1A 00000000  1A 00000000"},
        {"self-signed values", [] { return SelfSignedSslCertificateOptions("ab", "c").toByteArray(); },
         "18 02000000 6162  18 01000000 63"},
        {"self-signed null", [] { return SelfSignedSslCertificateOptions().toByteArray(); }, ""},
        {"directory null", [] { return DirectoryServerOptions().toByteArray(); }, ""},
        {"empty mapping", [] { return DirectoryFieldMapping().toByteArray(); },
         // The fourteen mappable keys, ascending, each with an empty name.
         "04 0100 1A 00000000  04 0200 1A 00000000  04 0300 1A 00000000  04 0400 1A 00000000"
         "04 0500 1A 00000000  04 0600 1A 00000000  04 0700 1A 00000000  04 0800 1A 00000000"
         "04 0900 1A 00000000  04 0A00 1A 00000000  04 0B00 1A 00000000  04 0C00 1A 00000000"
         "04 0D00 1A 00000000  04 1100 1A 00000000"},
    };
    for (const ByteVector& vector : vectors) {
        SCOPED_TRACE(vector.name);
        // The comparison is on raw bytes, so reordering members or changing how a value is encoded
        // fails here even if a round trip would still pass.
        EXPECT_EQ(vector.write(), hexBytes(vector.hex));
    }
}

// Default records are filled in and not null, while a default-constructed record is null; for SMTP
// the port is 587 in the defaults and 0 in the null record.
TEST(OptionRecords, DefaultAndNullRecords)
{
    const SmtpServerOptions& smtp = SmtpServerOptions::defaultOptions();
    EXPECT_FALSE(smtp.isNull());
    EXPECT_EQ(smtp.smtpServerPort(), 587);
    EXPECT_TRUE(smtp.smtpServerHost().isEmpty());
    EXPECT_FALSE(smtp.useSmtpsProtocol());
    EXPECT_FALSE(smtp.isUnencryptedSmtpConnectionAllowed());
    EXPECT_TRUE(SmtpServerOptions().isNull());
    EXPECT_EQ(SmtpServerOptions().smtpServerPort(), 0);

    EXPECT_TRUE(PushNotificationOptions::defaultOptions().isPushNotificationsEnabled());
    EXPECT_FALSE(PushNotificationOptions().isPushNotificationsEnabled());
    EXPECT_FALSE(UserSelfRegistrationOptions::defaultOptions().isNull());
    EXPECT_FALSE(ServerSslOptions::defaultOptions().isNull());

    const DirectoryServerOptions& directory = DirectoryServerOptions::defaultOptions();
    EXPECT_FALSE(directory.isNull());
    EXPECT_EQ(directory.hostPort().port(), 636);
    EXPECT_TRUE(directory.isSslEnabled());
    EXPECT_TRUE(directory.isUserSyncEnabled());
    EXPECT_EQ(directory.userSyncIntervalInMillis(), 3600000);
    // The defaults carry the default field mapping, not an empty one, and sync every 3600000 ms,
    // one hour.
    EXPECT_EQ(directory.fieldMapping(), DirectoryFieldMapping::defaultMapping());
    EXPECT_TRUE(DirectoryServerOptions().hostPort().isNull());
}

// Parses the written bytes as a plain ArgList to fix the member order: enabled flag, host, port,
// SSL flag, four strings, sync flag, interval and nested mapping. The ten constructor arguments
// give eleven values because HostPort is written as a host and a port.
TEST(OptionRecords, DefaultDirectoryOptionsWriteElevenValues)
{
    ArgList args;
    ASSERT_TRUE(ArgList::fromByteArray(DirectoryServerOptions::defaultOptions().toByteArray(), &args));
    ASSERT_EQ(args.size(), 11);
    ArgReader reader(&args);
    // Though the record is not null, its first value, the enabled flag, is written false.
    EXPECT_FALSE(reader.readBool());
    EXPECT_EQ(reader.readString(), QString());
    EXPECT_EQ(reader.readUInt16(), 636);
    EXPECT_TRUE(reader.readBool());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(reader.readString(), QString());
    EXPECT_TRUE(reader.readBool());
    EXPECT_EQ(reader.readInt64(), 3600000);
    // The mapping is stored as one value holding the bytes of its own toByteArray.
    EXPECT_EQ(reader.readByteArray(), DirectoryFieldMapping::defaultMapping().toByteArray());
    // The error state is checked once after all reads, so it covers each of them; errorText is
    // printed if it is set.
    EXPECT_FALSE(reader.hasError()) << reader.errorText().toStdString();
}

// Reads each record back and checks members, including passwords and keys that toString hides, so
// those are kept in the stored form. Comparing the bytes of the read record with the original
// covers the members not checked one by one.
TEST(OptionRecords, RoundTripEveryRecord)
{
    const ServerSslOptions ssl(true, "cert", "key", "pw");
    const ServerSslOptions sslRead = ServerSslOptions::fromByteArray(ssl.toByteArray());
    EXPECT_FALSE(sslRead.isNull());
    EXPECT_EQ(sslRead.caCertificatePrivateKey(), "key");
    EXPECT_EQ(sslRead.privateKeyPassword(), "pw");

    const SmtpServerOptions smtp("mail.example", 465, "user", "secret", "a@b.c", "Server", true, true);
    const SmtpServerOptions smtpRead = SmtpServerOptions::fromByteArray(smtp.toByteArray());
    EXPECT_EQ(smtpRead.toByteArray(), smtp.toByteArray());
    EXPECT_EQ(smtpRead.password(), "secret");
    EXPECT_EQ(smtpRead.smtpServerPort(), 465);

    const DirectoryServerOptions directory(true, HostPort("ldap.example", 389), false, "cn=admin", "pw",
                                           "dc=example", "uid", false, 60000,
                                           DirectoryFieldMapping::defaultMapping());
    const DirectoryServerOptions directoryRead = DirectoryServerOptions::fromByteArray(directory.toByteArray());
    EXPECT_FALSE(directoryRead.isNull());
    EXPECT_EQ(directoryRead.hostPort().host(), "ldap.example");
    EXPECT_EQ(directoryRead.hostPort().port(), 389);
    EXPECT_EQ(directoryRead.adminPassword(), "pw");
    EXPECT_EQ(directoryRead.fieldMapping(), DirectoryFieldMapping::defaultMapping());
    EXPECT_EQ(directoryRead.toByteArray(), directory.toByteArray());

    const SelfSignedSslCertificateOptions selfSigned("certificate", "private key");
    const SelfSignedSslCertificateOptions selfSignedRead =
        SelfSignedSslCertificateOptions::fromByteArray(selfSigned.toByteArray());
    EXPECT_EQ(selfSignedRead.caCertificateInPem(), "certificate");
    EXPECT_EQ(selfSignedRead.privateKeyInPem(), "private key");
}

// Directory and self-signed records write nothing when null, so empty bytes read as null without
// any log message.
TEST(OptionRecords, EmptyBytes)
{
    test_support::LogCapture log;
    EXPECT_TRUE(DirectoryServerOptions::fromByteArray({}).isNull());
    EXPECT_TRUE(SelfSignedSslCertificateOptions::fromByteArray({}).isNull());
    EXPECT_TRUE(log.messages().isEmpty());

    // The other records hold no empty form: empty bytes miss the first member.
    EXPECT_TRUE(PushNotificationOptions::fromByteArray({}).isNull());
    // The message names the type and index of the first missing value: a bool for push, a QString
    // for SMTP.
    EXPECT_TRUE(log.contains("Cannot read bool by index 0"));
    log.clear();
    EXPECT_TRUE(SmtpServerOptions::fromByteArray({}).isNull());
    EXPECT_TRUE(log.contains("Cannot read QString by index 0"));
}

// fromByteArray fills every member or returns a null record: a wrong type at index 1 or a value
// missing at index 10 discards what was read before it.
TEST(OptionRecords, ReadingRules)
{
    test_support::LogCapture log;
    const PushNotificationOptions push = PushNotificationOptions::fromByteArray(hexBytes("01 01"));
    EXPECT_FALSE(push.isNull());
    EXPECT_TRUE(push.isPushNotificationsEnabled());

    // The null record's encoding reads back as a record that is not null.
    const UserSelfRegistrationOptions fromNull =
        UserSelfRegistrationOptions::fromByteArray(UserSelfRegistrationOptions().toByteArray());
    EXPECT_FALSE(fromNull.isNull());

    // Values after the last member are ignored.
    const UserSelfRegistrationOptions extra = UserSelfRegistrationOptions::fromByteArray(hexBytes("01 01 01 01 06 05000000"));
    EXPECT_FALSE(extra.isNull());
    EXPECT_TRUE(extra.isUserSelfRegistrationEnabled());
    EXPECT_TRUE(extra.isEmailVerificationRequired());
    EXPECT_TRUE(log.messages().isEmpty());

    // A value of another type.
    EXPECT_TRUE(UserSelfRegistrationOptions::fromByteArray(hexBytes("01 01 06 05000000")).isNull());
    EXPECT_TRUE(log.contains("Cannot read bool by index 1"));
    log.clear();

    // No ArgList at all.
    EXPECT_TRUE(DirectoryServerOptions::fromByteArray(hexBytes("FF")).isNull());
    EXPECT_TRUE(log.contains("Cannot create ArgList from QByteArray"));
    log.clear();

    // Ten of the eleven values.
    ArgList args;
    ASSERT_TRUE(ArgList::fromByteArray(DirectoryServerOptions::defaultOptions().toByteArray(), &args));
    ASSERT_TRUE(args.removeLast());
    EXPECT_TRUE(DirectoryServerOptions::fromByteArray(args.toByteArray()).isNull());
    EXPECT_TRUE(log.contains("Cannot read QByteArray by index 10"));
}

// Wraps read-then-isNull in a plain function so that records of different types fit the one
// function-pointer field of Form.
template <typename Record>
bool readsAsNull(const QByteArray& bytes)
{
    return Record::fromByteArray(bytes).isNull();
}

TEST(OptionRecords, EveryProperPrefixReadsAsNull)
{
    struct Form {
        const char* name;
        QByteArray bytes;
        bool (*readsAsNull)(const QByteArray&);
    };
    const QList<Form> forms = {
        {"ssl", ServerSslOptions(true, "cert", "key", "pw").toByteArray(), readsAsNull<ServerSslOptions>},
        {"push", PushNotificationOptions(true).toByteArray(), readsAsNull<PushNotificationOptions>},
        {"directory", DirectoryServerOptions::defaultOptions().toByteArray(), readsAsNull<DirectoryServerOptions>},
        {"smtp", SmtpServerOptions::defaultOptions().toByteArray(), readsAsNull<SmtpServerOptions>},
        {"self-registration", UserSelfRegistrationOptions(true, true).toByteArray(),
         readsAsNull<UserSelfRegistrationOptions>},
        {"self-signed", SelfSignedSslCertificateOptions("c", "k").toByteArray(),
         readsAsNull<SelfSignedSslCertificateOptions>},
    };
    test_support::LogCapture log;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        // The full bytes must read as not null, or the prefix checks below would also pass for a
        // record that never reads at all.
        EXPECT_FALSE(form.readsAsNull(form.bytes));
        // Each proper prefix must read as null, so no record takes cut-off input for a complete
        // value.
        forEachStrictPrefix(form.bytes, [&](const QByteArray& prefix) { EXPECT_TRUE(form.readsAsNull(prefix)); });
    }
}

// Passwords, private keys and key passwords appear only as sizes: "hunter2" gives
// m_password.size()=7, "PRIVATEKEY" gives 10 and "ADMINPASS" gives 9. The server SSL certificate
// is shown in full, while the self-signed record shows only sizes for both its certificate and
// key.
TEST(OptionRecords, DebugTextsShowNoSecret)
{
    const QString smtp = SmtpServerOptions("h", 25, "u", "hunter2", "s", "n", false, false).toString();
    EXPECT_FALSE(smtp.contains("hunter2"));
    EXPECT_EQ(smtp, "SmtpServerOptions[m_smtpServerHost=h, m_smtpServerPort=25, m_userName=u, m_password.size()=7, "
                    "m_senderEmail=s, m_senderDisplayName=n, m_useSmtpsProtocol=false, "
                    "m_isUnencryptedSmtpConnectionAllowed=false]");

    const QString ssl = ServerSslOptions(true, "CERT", "PRIVATEKEY", "KEYPASS").toString();
    EXPECT_EQ(ssl, "ServerSslOptions[m_isUseCaCertificateForSsl=true, m_caCertificateInPem=CERT, "
                   "m_caCertificatePrivateKey.size()=10, m_privateKeyPassword.size()=7]");

    const QString directory = DirectoryServerOptions(true, HostPort("ldap", 636), true, "cn=admin", "ADMINPASS",
                                                     "dc=x", "uid", true, 5, DirectoryFieldMapping())
                                  .toString();
    EXPECT_FALSE(directory.contains("ADMINPASS"));
    EXPECT_TRUE(directory.startsWith("DirectoryServerOptions[m_isDirectoryServerEnabled=true, "
                                     "m_hostPort=HostPort[m_host=ldap, m_port=636], m_isSslEnabled=true, "
                                     "m_adminDn=cn=admin, m_adminPassword.size()=9, "))
        << directory.toStdString();
    // Only the start and end are pinned; the mapping lists each of its fourteen keys by name in
    // key order, with empty names for an empty mapping.
    EXPECT_TRUE(directory.endsWith(", m_userSyncIntervalInMillis=5, m_fieldMapping=DirectoryFieldMapping[Title=, "
                                   "FirstName=, MiddleName=, LastName=, Nickname=, DateOfBirth=, JobTitle=, "
                                   "JobDepartment=, JobDescription=, PhoneNumbers=, EmailAddresses=, "
                                   "SocialProfileUrls=, PostalAddresses=, UserAvatar=]]"))
        << directory.toStdString();

    EXPECT_EQ(SelfSignedSslCertificateOptions(QByteArray(1200, 'c'), QByteArray(1700, 'k')).toString(),
              "SelfSignedSslCertificateOptions[m_caCertificateInPem.size()=1200, m_privateKeyInPem.size()=1700]");
    EXPECT_EQ(PushNotificationOptions::defaultOptions().toString(),
              "PushNotificationOptions[m_isPushNotificationsEnabled=true]");
    EXPECT_EQ(PushNotificationOptions().toString(), "PushNotificationOptions[Null]");
    EXPECT_EQ(DirectoryServerOptions().toString(), "DirectoryServerOptions[Null]");
}

// The default mapping names some keys and leaves others, such as Title, empty; a key outside the
// mappable set, such as PersonalGlobalPermissions, also gives an empty name. A round trip through
// bytes gives an equal mapping.
TEST(DirectoryFieldMapping, MapsTheFourteenKeys)
{
    const DirectoryFieldMapping empty;
    EXPECT_EQ(DirectoryFieldMapping::mappableKeys().size(), 14);
    for (const UserPropertyKey& key : DirectoryFieldMapping::mappableKeys())
        EXPECT_TRUE(empty.attributeName(key).isEmpty());

    const DirectoryFieldMapping mapping = DirectoryFieldMapping::defaultMapping();
    EXPECT_EQ(mapping.attributeName(UserPropertyKey::EmailAddresses), "mail");
    EXPECT_EQ(mapping.attributeName(UserPropertyKey::UserAvatar), "thumbnailPhoto");
    EXPECT_EQ(mapping.attributeName(UserPropertyKey::FirstName), "givenName");
    EXPECT_TRUE(mapping.attributeName(UserPropertyKey::Title).isEmpty());
    EXPECT_TRUE(mapping.attributeName(UserPropertyKey::PersonalGlobalPermissions).isEmpty());
    EXPECT_EQ(DirectoryFieldMapping::fromByteArray(mapping.toByteArray()), mapping);
}

TEST(DirectoryFieldMapping, Reading)
{
    test_support::LogCapture log;
    // Keys the bytes do not mention keep an empty name, not the default one.
    const DirectoryFieldMapping firstNameOnly = DirectoryFieldMapping::fromByteArray(hexBytes("04 0200 1A 02000000 636E"));
    EXPECT_EQ(firstNameOnly.attributeName(UserPropertyKey::FirstName), "cn");
    for (const UserPropertyKey& key : DirectoryFieldMapping::mappableKeys()) {
        if (!(key == UserPropertyKey::FirstName))
            EXPECT_TRUE(firstNameOnly.attributeName(key).isEmpty());
    }
    // Unlike the option records, a mapping takes empty bytes silently as the empty mapping.
    EXPECT_EQ(DirectoryFieldMapping::fromByteArray({}), DirectoryFieldMapping());
    EXPECT_TRUE(log.messages().isEmpty());

    // A key outside the enumeration becomes Undefined.
    const DirectoryFieldMapping outside = DirectoryFieldMapping::fromByteArray(hexBytes("04 6300 1A 01000000 78"));
    // The log names the unknown key by its number, 99 here, and its name is still stored rather
    // than dropped.
    EXPECT_TRUE(log.contains("99"));
    EXPECT_EQ(outside.attributeName(UserPropertyKey::Undefined), "x");
    log.clear();

    // A key without its name.
    EXPECT_EQ(DirectoryFieldMapping::fromByteArray(hexBytes("04 0200")), DirectoryFieldMapping());
    EXPECT_TRUE(log.contains("Cannot read QString by index 1"));
}

} // namespace
