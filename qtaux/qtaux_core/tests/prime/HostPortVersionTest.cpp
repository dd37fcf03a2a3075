/*
 * Checks HostPort parsing and text forms, and Version parsing and printing. HostPort::fromString
 * splits at the last colon, so IPv6 hosts keep their inner colons. It gives a null HostPort for
 * anything it cannot split into a non-empty host and a port in 0..65535. Version::fromString takes
 * one to four dot-separated integers and logs the texts it refuses.
 */
#include "prime/HostPort.h"
#include "prime/Version.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

TEST(HostPortTest, ParsesAtTheLastColon)
{
    struct Case {
        QString text;
        HostPort expected;
    };
    // Both parts are trimmed, and "::1:7000" splits just before 7000. Port 65535 is accepted;
    // 65536, a sign or a trailing letter are not.
    const QList<Case> cases = {
        {"host:80", HostPort("host", 80)},
        {"  host  :  80 ", HostPort("host", 80)},
        {"::1:7000", HostPort("::1", 7000)},
        {"[::1]:443", HostPort("[::1]", 443)},
        {"10.1.2.3:65535", HostPort("10.1.2.3", 65535)},
        {"host:0", HostPort("host", 0)},
        {"host", HostPort()},
        {":80", HostPort()},
        {"  :80", HostPort()},
        {"host:", HostPort()},
        {"host:65536", HostPort()},
        {"host:-1", HostPort()},
        {"host:8x", HostPort()},
        {"", HostPort()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HostPort::fromString(c.text), c.expected) << c.text.toStdString();
}

TEST(HostPortTest, ValidityAndTexts)
{
    EXPECT_TRUE(HostPort("host", 80).isValid());
    // Port 0 parses to a value that is not null but still not valid. A blank host likewise gives a
    // non-null, invalid value.
    EXPECT_FALSE(HostPort::fromString("host:0").isNull());
    EXPECT_FALSE(HostPort::fromString("host:0").isValid());
    EXPECT_FALSE(HostPort("   ", 80).isNull());
    EXPECT_FALSE(HostPort("   ", 80).isValid());
    EXPECT_FALSE(HostPort().isValid());
    EXPECT_EQ(HostPort("  h ", 1).host(), "  h ");  // not trimmed by the constructor

    EXPECT_EQ(HostPort("10.1.2.3", 7000).toString(), "HostPort[m_host=10.1.2.3, m_port=7000]");
    EXPECT_EQ(HostPort().toString(), "HostPort[Null]");
    EXPECT_EQ(HostPort().toHostPortString(), ":0");

    const HostPort ipv6("::1", 7000);
    EXPECT_EQ(ipv6.toHostPortString(), "::1:7000");
    // The round trip works only because parsing splits at the last colon.
    EXPECT_EQ(HostPort::fromString(ipv6.toHostPortString()), ipv6);
}

TEST(VersionTest, ParsesAndPrints)
{
    struct Case {
        QString text;
        Version expected;
        QString printed;
    };
    // Missing parts become zero, so "3" is 3.0.0.0. Negative parts are accepted.
    const QList<Case> cases = {
        {"2.6.1.25082214", Version(2, 6, 1, 25082214), "2.6.1.25082214"},
        {"3", Version(3, 0, 0, 0), "3.0.0.0"},
        {"1.2", Version(1, 2, 0, 0), "1.2.0.0"},
        {"-1.0.0.7", Version(-1, 0, 0, 7), "-1.0.0.7"},
    };
    for (const Case& c : cases) {
        const Version v = Version::fromString(c.text);
        EXPECT_FALSE(v.isNull()) << c.text.toStdString();
        EXPECT_EQ(v, c.expected) << c.text.toStdString();
        EXPECT_EQ(v.toString(), c.printed);
    }
    EXPECT_EQ(Version(9, 0, 0, 1).major(), 9);
    EXPECT_TRUE(Version().isNull());
    EXPECT_EQ(Version().toString(), "0.0.0.0");
}

TEST(VersionTest, InvalidTextsLogAndGiveNull)
{
    test_support::LogCapture log;
    // The refused texts are empty text, an empty part, five parts, a non-number, a part too large
    // for its field, and a trailing dot.
    for (const QString& text : {QString(""), QString("1..2"), QString("1.2.3.4.5"), QString("1.x"),
                                QString("99999999999"), QString("1.2.")}) {
        log.clear();
        EXPECT_TRUE(Version::fromString(text).isNull()) << text.toStdString();
        EXPECT_TRUE(log.contains("Invalid version format:")) << text.toStdString();
    }
}
