/*
 * Checks several small helpers against fixed inputs. These are strict hex decoding, percent and
 * UTC date formatting, the time range text and null state, IPv4 dotted text, and the bounds of the
 * random byte and coin helpers. Hex decoding is also checked to leave its output untouched and to
 * log on bad input. A log capture shows that refusals are reported, not only returned.
 */
#include "misc/ByteArrayUtil.h"
#include "misc/FormatUtil.h"
#include "misc/RandomUtil.h"
#include "misc/TimeRange.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(ByteArrayUtilTest, FromHexDecodesStrictly)
{
    // Preset so a refused decode can be shown to leave the output as it was. The valid decodes
    // below overwrite it, and mixed-case digits both decode: "0aFF" gives two bytes.
    QByteArray out = "untouched";
    EXPECT_TRUE(ByteArrayUtil::fromHex("0aFF", &out));
    EXPECT_EQ(out, QByteArray("\x0a\xff", 2));
    EXPECT_TRUE(ByteArrayUtil::fromHex("", &out));
    EXPECT_TRUE(out.isEmpty());

    test_support::LogCapture log;
    // The refused forms are an odd length, non-hex characters, a sign, a leading space, a "0x"
    // prefix and a minus inside the text.
    for (const QByteArray& bad : {QByteArray("abc"), QByteArray("zz"), QByteArray("0g"), QByteArray("+f"),
                                  QByteArray(" f"), QByteArray("0x"), QByteArray("00-1")}) {
        log.clear();
        out = "untouched";
        EXPECT_FALSE(ByteArrayUtil::fromHex(bad, &out)) << bad.toStdString();
        EXPECT_EQ(out, "untouched");
        EXPECT_TRUE(log.contains("Wrong hexEncoded arg:")) << bad.toStdString();
    }
}

TEST(FormatUtilTest, PercentTexts)
{
    struct Case {
        double part;
        double total;
        QString text;
    };
    // Results have two decimals, rounded. 1/3 is 33.333 so "33.33", and 2/3 is 66.667 so "66.67".
    // 1/15000 is 0.0067% and rounds up to "0.01%", while 1/30000 is 0.0033% and rounds down to
    // "0.00%".
    const QList<Case> cases = {
        {0, 0, "00.00%"},  {0, 5, "0.00%"},    {1, 8, "12.50%"}, {1, 3, "33.33%"},
        {2, 3, "66.67%"},  {8, 8, "100.00%"},  {1, 2000, "0.05%"}, {1, 15000, "0.01%"}, {1, 30000, "0.00%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPercent(c.part, c.total), c.text) << c.part << "/" << c.total;
}

TEST(FormatUtilTest, UtcAndAddressTexts)
{
    EXPECT_EQ(formatUtcMillis(0, "yyyy-MM-dd HH:mm:ss.zzz"), "1970-01-01 00:00:00.000");
    EXPECT_EQ(formatUtcMillis(1736085789000, "MMM d, yyyy HH:mm:ss ddd"), "Jan 5, 2025 14:03:09 Sun");

    EXPECT_EQ(TimeRange(1736085789000, 1738368000000).toString(), "Jan 5, 2025 14:03:09 - Feb 1, 2025 00:00:00");
    EXPECT_EQ(TimeRange().toString(), "Jan 1, 1970 00:00:00 - Jan 1, 1970 00:00:00");
    // The default range runs from zero to zero and is null. A reversed range is kept exactly as
    // given and is not null.
    EXPECT_TRUE(TimeRange().isNull());
    EXPECT_FALSE(TimeRange(5, 1).isNull());
    EXPECT_EQ(TimeRange(5, 1).begin(), 5);
    EXPECT_EQ(TimeRange(5, 1).end(), 1);

    // The highest byte of the address prints first.
    EXPECT_EQ(ipV4AddressToString(0x0A010203), "10.1.2.3");
    EXPECT_EQ(ipV4AddressToString(0), "0.0.0.0");
    EXPECT_EQ(ipV4AddressToString(0xFFFFFFFF), "255.255.255.255");
}

TEST(RandomUtilTest, BytesAndChoices)
{
    EXPECT_TRUE(RandomUtil::randomBytes(0).isEmpty());
    EXPECT_TRUE(RandomUtil::randomBytes(-3).isEmpty());
    EXPECT_EQ(RandomUtil::randomBytes(32).size(), 32);
    EXPECT_EQ(RandomUtil::randomBytes(100000).size(), 100000);
    // Two 32-byte draws colliding would mean the generator is broken.
    EXPECT_NE(RandomUtil::randomBytes(32), RandomUtil::randomBytes(32));

    // Repeated because randomBool is random. Probabilities of one or more must give true every
    // time, and zero, negative or NaN must give false every time.
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(RandomUtil::randomBool(1));
        EXPECT_TRUE(RandomUtil::randomBool(1.5));
        EXPECT_FALSE(RandomUtil::randomBool(0));
        EXPECT_FALSE(RandomUtil::randomBool(-0.5));
        EXPECT_FALSE(RandomUtil::randomBool(std::numeric_limits<double>::quiet_NaN()));
    }
}
