/*
 * Unit tests for User, UserProperties and UserPicture: null objects, debug text, display-name
 * choice, password hashing, equality, and the keyed byte form of the properties. fullProperties
 * fills each property field with a non-default value, non-ASCII text included, so round trips and
 * prefix sweeps reach every key. userWith builds an active, non-admin user that varies only in the
 * login and the three name parts that displayName weighs. Byte-form tests also parse the output
 * with ArgMap directly, and LogCapture counts the warnings a read emits.
 */
#include "serialization/ArgMap.h"
#include "support/Bytes.h"
#include "user/User.h"
#include "user/UserPicture.h"

#include "TestUtil.h"

#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {
// Each field differs from its default, so a byte form that dropped or swapped any key would fail
// the round trip in ByteFormHoldsKeys1To16InOrder.
UserProperties fullProperties()
{
    UserProperties p;
    p.m_title = "Dr.";
    p.m_firstName = "Ada";
    p.m_middleName = "M";
    p.m_lastName = "Lovelace";
    p.m_nickname = "ada";
    p.m_dateOfBirth = QDate(1815, 12, 10);
    p.m_jobTitle = "Analyst";
    p.m_jobDepartment = "Engines";
    p.m_jobDescription = "Notes — ünïcode";
    p.m_phoneNumbers = {"+1 555", "+2 666"};
    p.m_emailAddresses = {"ada@example.org"};
    p.m_socialProfileUrls = {"https://example.org/ada"};
    p.m_postalAddresses = {"London"};
    p.m_personalGlobalPermissions.m_canCreatePublicRoom = PermissionState::Denied;
    p.m_isUserForcedToChangeItsPassword = true;
    p.m_isUserFromDirectoryServer = true;
    return p;
}

User userWith(const QString& userName, const QString& nickname, const QString& first, const QString& last)
{
    UserProperties p;
    p.m_nickname = nickname;
    p.m_firstName = first;
    p.m_lastName = last;
    // The id is 1, the password hash is empty and both timestamps are zero, so only the arguments
    // passed in vary between DisplayName cases.
    return User(1, userName, QString(), UserStatus::Active, false, p, 0, 0);
}
} // namespace

// A default-constructed User reports null, yet its accessors still return plain defaults.
TEST(UserTest, NullUser)
{
    const User user;
    EXPECT_TRUE(user.isNull());
    EXPECT_EQ(user.status(), UserStatus::Active);
    EXPECT_EQ(user.userId(), 0);
    EXPECT_EQ(user.properties(), UserProperties());
    EXPECT_EQ(user.toString(), QString("User[Null]"));
}

TEST(UserTest, PrintsFieldsButNeverThePasswordHash)
{
    // A real hash is built first so that the last check searches the text for the exact value that
    // was stored.
    const QString hash = User::hashPassword("secret");
    const User user(42, "ada", hash, UserStatus::Suspended, true, UserProperties(), 100, 200);
    const QString text = user.toString();
    EXPECT_TRUE(text.startsWith("User[m_userId=42, m_userName=ada, m_status.name()=Suspended, m_isAdmin=true, "
                                "m_properties=UserProperties[m_title=, "))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("m_isUserFromDirectoryServer=false], m_createdUtcMillis=100, "
                              "m_lastModifiedUtcMillis=200]"))
        << text.toStdString();
    EXPECT_FALSE(text.contains(hash));
}

TEST(UserTest, DisplayName)
{
    struct Case {
        User user;
        QString expected;
    };
    // Trace of the fourth case: the names are joined with one space and the result is trimmed, so
    // " John " + " " + " Smith " becomes "John   Smith", keeping the three inner spaces. A
    // nickname wins once it is non-empty after trimming. A blank nickname with blank names falls
    // back to the login, which is not trimmed.
    const Case cases[] = {
        {userWith("login", "  abc  ", "First", "Last"), "abc"},
        {userWith("login", "", "abc", ""), "abc"},
        {userWith("login", "", "", "xyz"), "xyz"},
        {userWith("login", "", " John ", " Smith "), "John   Smith"},
        {userWith(" login ", "   ", "", ""), " login "},
        {userWith("login", "a  b", "", ""), "a  b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.user.displayName(), c.expected);
}

TEST(UserTest, HashPasswordIsPlainSha1Hex)
{
    // SHA-1 of "abc" and of the empty string.
    EXPECT_EQ(User::hashPassword("abc"), QString("a9d6c8324dd7c13bf798e82164c14c0bfe27f39f"));
    EXPECT_EQ(User::hashPassword(""), QString("da65b2d789c8e4755ffccaefdd482ef14ac16e40"));
    // The hash is deterministic and case-sensitive: the same input gives the same digest, while
    // changing the case of one letter gives a different one.
    EXPECT_EQ(User::hashPassword("Secret"), User::hashPassword("Secret"));
    EXPECT_NE(User::hashPassword("Secret"), User::hashPassword("secret"));
    // The pattern pins the form to exactly 40 lowercase hex characters, even for Cyrillic input.
    const QRegularExpression lowerHex("^[0-9a-f]{40}$");
    EXPECT_TRUE(lowerHex.match(User::hashPassword("пароль")).hasMatch());
}

TEST(UserPropertiesTest, EmailAddressHelpers)
{
    UserProperties p;
    EXPECT_EQ(p.firstEmailAddress(), QString());
    // setEmailAddress replaces the whole list with a single element, even when that element is an
    // empty string, instead of clearing the list.
    p.setEmailAddress(QString());
    EXPECT_EQ(p.m_emailAddresses, QStringList{QString()});
    p.m_emailAddresses = {"a@x", "b@x"};
    EXPECT_EQ(p.firstEmailAddress(), QString("a@x"));
    p.setEmailAddress("c@x");
    EXPECT_EQ(p.m_emailAddresses, QStringList{"c@x"});
}

TEST(UserPropertiesTest, EqualityIsExact)
{
    UserProperties a = fullProperties();
    UserProperties b = fullProperties();
    EXPECT_EQ(a, b);
    // Comparison is case-sensitive: changing only the case of the nickname breaks equality.
    b.m_nickname = "ADA";
    EXPECT_NE(a, b);
}

TEST(UserPropertiesTest, ByteFormHoldsKeys1To16InOrder)
{
    // Both the default and the fully filled properties write all 16 keys, so an empty field is
    // still stored as an entry rather than left out.
    for (const UserProperties& p : {UserProperties(), fullProperties()}) {
        const QByteArray bytes = p.toByteArray();
        EXPECT_EQ(UserProperties::fromByteArray(bytes), p);
        ArgMap map;
        ASSERT_TRUE(ArgMap::fromByteArray(bytes, &map));
        // Keys in ascending order: each entry starts with 04 and its key.
        qsizetype offset = 0;
        // Walks the entries by their own lengths. Byte 0 is 0x04, byte 1 is the key, and bytes 4
        // to 7 hold a little-endian value length, so each entry spans 8 plus that length. Landing
        // exactly on the end proves nothing follows key 16.
        for (int key = 1; key <= 16; ++key) {
            ASSERT_LT(offset + 7, bytes.size());
            EXPECT_EQ(bytes.at(offset), 0x04);
            EXPECT_EQ(bytes.at(offset + 1), char(key));
            const qint32 length = qFromLittleEndian<qint32>(bytes.constData() + offset + 4);
            offset += 8 + length;
        }
        EXPECT_EQ(offset, bytes.size());
    }

    UserProperties forced;
    forced.m_isUserForcedToChangeItsPassword = true;
    const QByteArray bytes = forced.toByteArray();
    // With only the forced-password flag set, the entry under key 15 must carry these exact bytes.
    // The key 6 entry shows that an unset date of birth is still written.
    EXPECT_TRUE(bytes.contains(hexBytes("04 0F 00 18 02 00 00 00 01 01")));
    EXPECT_TRUE(bytes.contains(hexBytes("04 06 00 18 05 00 00 00 06 FF FF FF FF")));
}

// Builds inputs with ArgMap directly to show which entries fromByteArray accepts. Key 6 (date of
// birth) is read only as a qint32 Julian day, and -1 is read as no date. Unknown keys and wrongly
// typed entries are skipped without a warning.
TEST(UserPropertiesTest, ReadingTable)
{
    ArgMap noDate;
    noDate.insert(2, QString("Ada"));
    ArgMap dateAsInt64;
    dateAsInt64.insert(6, qint64(2400000));
    ArgMap dateMinusOne;
    dateMinusOne.insert(6, qint32(-1));
    ArgMap dateSet;
    dateSet.insert(6, qint32(QDate(2000, 1, 2).toJulianDay()));
    ArgMap unknownKeys;
    unknownKeys.insert(17, QString("avatar"));
    unknownKeys.insert(99, true);
    unknownKeys.insert(0, QString("x"));
    ArgMap wrongTypes;
    wrongTypes.insert(1, qint32(5));
    wrongTypes.insert(10, QString("not a list"));
    wrongTypes.insert(15, qint8(1));
    wrongTypes.insert(14, QString("x"));
    // A wrongly typed key 14 entry is skipped silently, as in wrongTypes. A byte array that does
    // not parse as permissions logs exactly once, and key 16 beside it is still read.
    ArgMap badPermissions;
    badPermissions.insert(14, hexBytes("FF"));
    badPermissions.insert(16, true);

    UserProperties firstNameOnly;
    firstNameOnly.m_firstName = "Ada";
    UserProperties withDate;
    withDate.m_dateOfBirth = QDate(2000, 1, 2);
    UserProperties fromDirectory;
    fromDirectory.m_isUserFromDirectoryServer = true;

    struct Case {
        const char* what;
        QByteArray bytes;
        UserProperties expected;
        int logCount;
    };
    const Case cases[] = {
        {"no key 6", noDate.toByteArray(), firstNameOnly, 0},
        {"key 6 as Int64", dateAsInt64.toByteArray(), UserProperties(), 0},
        {"key 6 is -1", dateMinusOne.toByteArray(), UserProperties(), 0},
        {"key 6 is a day", dateSet.toByteArray(), withDate, 0},
        {"keys 0, 17 and 99 ignored", unknownKeys.toByteArray(), UserProperties(), 0},
        {"badly typed entries", wrongTypes.toByteArray(), UserProperties(), 0},
        {"unreadable permissions", badPermissions.toByteArray(), fromDirectory, 1},
        {"empty bytes", QByteArray(), UserProperties(), 0},
        {"no ArgMap at all", hexBytes("63 00 01"), UserProperties(), 0},
    };
    for (const Case& c : cases) {
        // A fresh LogCapture for each case keeps warning counts from leaking from one case into
        // the next.
        test_support::LogCapture log;
        EXPECT_EQ(UserProperties::fromByteArray(c.bytes), c.expected) << c.what;
        EXPECT_EQ(log.messages().size(), c.logCount) << c.what;
    }
}

TEST(UserPropertiesTest, TruncationSweepNeverGivesPartialGarbage)
{
    const QByteArray bytes = fullProperties().toByteArray();
    // For each strict prefix, fromByteArray either yields default properties or the prefix parses
    // as an ArgMap on its own, so no field comes from a half-read entry.
    forEachStrictPrefix(bytes, [](const QByteArray& prefix) {
        const UserProperties p = UserProperties::fromByteArray(prefix);
        // A cut inside an entry makes the whole map unreadable.
        if (p != UserProperties()) {
            ArgMap map;
            EXPECT_TRUE(ArgMap::fromByteArray(prefix, &map)) << prefix.size();
        }
    });
}

TEST(UserPropertiesTest, DebugText)
{
    UserProperties p;
    p.m_dateOfBirth = QDate(2000, 1, 2);
    p.m_phoneNumbers = {"1", "2"};
    const QString text = p.toString();
    // The date prints in QDate's text form and lists print in braces; a null date prints as
    // nothing, as the last check shows.
    EXPECT_TRUE(text.contains("m_dateOfBirth=Sun Jan 2 2000, ")) << text.toStdString();
    EXPECT_TRUE(text.contains("m_phoneNumbers={1, 2}, m_emailAddresses={}, ")) << text.toStdString();
    EXPECT_TRUE(text.contains("m_personalGlobalPermissions=GlobalPermissions[")) << text.toStdString();
    EXPECT_TRUE(UserProperties().toString().contains("m_dateOfBirth=, "));
}

TEST(UserPictureTest, NullAndPrinting)
{
    EXPECT_TRUE(UserPicture().isNull());
    EXPECT_EQ(UserPicture().toString(), QString("UserPicture[Null]"));
    // The 5000 bytes of image data show up in the text only as their length.
    const UserPicture picture(7, QByteArray(5000, 'x'), UserPictureProperties(), 1, 2);
    EXPECT_FALSE(picture.isNull());
    EXPECT_EQ(picture.toString(), QString("UserPicture[m_userId=7, m_imageData.length()=5000, "
                                          "m_properties=UserPictureProperties[], m_createdUtcMillis=1, "
                                          "m_lastModifiedUtcMillis=2]"));
    // UserPictureProperties writes no bytes, and it reads any input as the default.
    EXPECT_EQ(UserPictureProperties().toByteArray(), QByteArray());
    EXPECT_EQ(UserPictureProperties::fromByteArray("anything"), UserPictureProperties());
}
