/*
 * Exercises the BER coding from both sides: tag reading and writing, length forms, minimal integer
 * contents, and parsing and reading element runs. Most tests pair a hex string with the values it
 * should decode to. Several also encode a value and parse it again to check the round trip. Log
 * output from the length reader is checked through test_support::LogCapture.
 */
#include "Asn1ArgList.h"
#include "Asn1Length.h"
#include "Asn1Tag.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in longer test
// strings only group the elements.
QByteArray hexBytes(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

QByteArray integerElement(int value)
{
    Asn1ArgList list;
    list.appendInteger(value);
    return list.toByteArray();
}

} // namespace

TEST(Asn1TagTest, TakeReadsAndRemovesTheTagOctets)
{
    struct Case {
        const char* hex;
        int tagClass, constructed, number;
        const char* rest;
    };
    // 9f 1f is the two-octet form: class bits 10, primitive, and number 31 in the second octet.
    // The [0] cases show that number 0 is accepted outside the universal class.
    const Case cases[] = {
        {"3005", 0, 1, 16, "05"},
        {"9f1f", 2, 0, 31, ""},
        {"80", 2, 0, 0, ""},    // [0] simple authentication
        {"a0021234", 2, 1, 0, "021234"}, // [0] controls
        {"60", 1, 1, 0, ""},    // BindRequest
        {"4a", 1, 0, 10, ""},
        {"1f7f", 0, 0, 127, ""},
    };
    for (const Case& c : cases) {
        QByteArray data = hexBytes(c.hex);
        const Asn1Tag tag = Asn1Tag::take(data);
        SCOPED_TRACE(c.hex);
        ASSERT_FALSE(tag.isNull());
        EXPECT_EQ(tag.tagClass(), c.tagClass);
        EXPECT_EQ(tag.constructed(), c.constructed);
        EXPECT_EQ(tag.number(), c.number);
        EXPECT_EQ(data, hexBytes(c.rest));
    }
}

TEST(Asn1TagTest, UnreadableTagsAreNullAndLeaveTheData)
{
    // 00 and 20 are universal number 0, 1f80 has the continuation bit set, 1f has no second octet
    // and 1f00 carries number 0. A null tag never equals a real one because its class is -1.
    for (const char* hex : {"", "00", "20", "1f80", "1f", "1f00"}) {
        QByteArray data = hexBytes(hex);
        const Asn1Tag tag = Asn1Tag::take(data);
        SCOPED_TRACE(hex);
        EXPECT_TRUE(tag.isNull());
        EXPECT_EQ(data, hexBytes(hex));
        EXPECT_FALSE(tag == asn1SequenceTag);
    }
}

TEST(Asn1TagTest, Encoding)
{
    // 128 does not fit the two-octet form, 31 needs that form because only 0 to 30 fit in the
    // first octet, and (2,1,3) gives 80 + 20 + 3 = a3.
    EXPECT_EQ(Asn1Tag(0, 0, 128).toByteArray(), QByteArray());
    EXPECT_EQ(Asn1Tag(0, 0, 31).toByteArray(), hexBytes("1f1f"));
    EXPECT_EQ(Asn1Tag(2, 1, 3).toByteArray(), hexBytes("a3"));
    EXPECT_EQ(asn1SequenceTag.toByteArray(), asn1SequenceTagBytes);
    EXPECT_EQ(asn1SetTag.toByteArray(), hexBytes("31"));
    EXPECT_EQ(asn1EnumeratedTag.toByteArray(), hexBytes("0a"));
}

TEST(Asn1LengthTest, EncodingPicksTheShortestSupportedForm)
{
    // Values from 65,536 take the four-octet form, never three.
    const std::pair<quint32, const char*> cases[] = {
        {0, "00"},         {127, "7f"},         {128, "8180"},           {255, "81ff"},
        {256, "820100"},   {65535, "82ffff"},   {65536, "8400010000"},
    };
    for (const auto& [value, hex] : cases) {
        EXPECT_EQ(Asn1Length(value).toByteArray(), hexBytes(hex)) << value;
        const Asn1Length back = Asn1Length::fromByteArray(hexBytes(hex));
        EXPECT_EQ(back.value(), qint32(value));
    }
}

TEST(Asn1LengthTest, Decoding)
{
    test_support::LogCapture log;
    Asn1Length length = Asn1Length::fromByteArray(hexBytes("82012c"));
    EXPECT_EQ(length.value(), 300);
    EXPECT_EQ(length.octetCount(), 2);

    QByteArray data = hexBytes("8105ff");
    length = Asn1Length::take(data);
    EXPECT_EQ(length.value(), 5);
    EXPECT_EQ(length.octetCount(), 1);
    EXPECT_EQ(length.toByteArray(), hexBytes("8105"));
    EXPECT_EQ(data, hexBytes("ff"));

    // 84 needs five octets but only three are present, so the size check fails before any log
    // message; 80 and 85 reach the octet-count check and are logged.
    EXPECT_TRUE(Asn1Length::fromByteArray(hexBytes("840000")).isNull());
    EXPECT_TRUE(log.messages().isEmpty());

    EXPECT_TRUE(Asn1Length::fromByteArray(hexBytes("80")).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Unsupported Length octets number: 0")));
    EXPECT_TRUE(Asn1Length::fromByteArray(hexBytes("850000000010")).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("Unsupported Length octets number: 5")));
}

TEST(Asn1LengthTest, ThreeOctetLongFormIsRead)
{
    // The minimal long form of lengths from 65,536 to 16,777,215, as OpenLDAP
    // writes them.
    test_support::LogCapture log;
    QByteArray data = hexBytes("83011170ff");
    const Asn1Length length = Asn1Length::take(data);
    EXPECT_EQ(length.value(), 70000);
    EXPECT_EQ(length.octetCount(), 3);
    EXPECT_EQ(length.toByteArray(), hexBytes("83011170"));
    EXPECT_EQ(data, hexBytes("ff"));
    EXPECT_TRUE(log.messages().isEmpty());

    // A full element with the three-octet length must also pass the run parser and the
    // octet-string reader.
    const QByteArray contents(70000, 'v');
    Asn1ArgList list;
    ASSERT_TRUE(Asn1ArgList::fromByteArray(hexBytes("0483011170") + contents, &list));
    QByteArray value;
    ASSERT_TRUE(list.getOctetString(0, &value));
    EXPECT_EQ(value, contents);
}

TEST(Asn1ArgListTest, IntegersAreMinimalTwosComplement)
{
    // 128 needs a leading 00 so it is not read as negative, -129 keeps FF 7F, and the minimum int
    // stays at four octets because 80 is neither 00 nor FF.
    const std::pair<int, const char*> cases[] = {
        {0, "020100"},
        {3, "020103"},
        {127, "02017f"},
        {128, "02020080"},
        {200, "020200c8"},
        {256, "02020100"},
        {1000, "020203e8"},
        {70000, "0203011170"},
        {-1, "0201ff"},
        {-128, "020180"},
        {-129, "0202ff7f"},
        {2147483647, "02047fffffff"},
        {std::numeric_limits<int>::min(), "020480000000"},
    };
    for (const auto& [value, hex] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(integerElement(value), hexBytes(hex));
        Asn1ArgList list;
        ASSERT_TRUE(Asn1ArgList::fromByteArray(hexBytes(hex), &list));
        // Starting from 12345 shows that the reader really wrote the value.
        int read = 12345;
        ASSERT_TRUE(list.getInteger(0, &read));
        EXPECT_EQ(read, value);
    }
    Asn1ArgList enumerated;
    enumerated.appendEnumerated(2);
    EXPECT_EQ(enumerated.toByteArray(), hexBytes("0a0102"));
}

TEST(Asn1ArgListTest, IntegerReadingAcceptsOneToFourOctetsAndAPaddedFifth)
{
    const std::pair<const char*, int> accepted[] = {
        {"0201c8", -56},
        {"0202ffff", -1},
        {"0203010000", 65536},
        {"0205000000002a", 42},
    };
    for (const auto& [hex, expected] : accepted) {
        Asn1ArgList list;
        ASSERT_TRUE(Asn1ArgList::fromByteArray(hexBytes(hex), &list));
        int value = 0;
        ASSERT_TRUE(list.getInteger(0, &value)) << hex;
        EXPECT_EQ(value, expected);
    }
    // Empty, a padded value that does not fit, a fifth octet that is not
    // padding, six octets, and an ENUMERATED where an INTEGER is due.
    for (const char* hex : {"0200", "02050080000000", "0205ff00000001", "020600000000002a", "0a0100"}) {
        Asn1ArgList list;
        ASSERT_TRUE(Asn1ArgList::fromByteArray(hexBytes(hex), &list));
        // Staying 7 shows that a refused read leaves the out-parameter alone.
        int value = 7;
        EXPECT_FALSE(list.getInteger(0, &value)) << hex;
        EXPECT_EQ(value, 7);
    }
}

TEST(Asn1ArgListTest, Appenders)
{
    Asn1ArgList list;
    list.appendBoolean(true);
    list.appendBoolean(false);
    list.appendNull();
    list.appendOctetString(QString());
    list.appendOctetString(QByteArray("ab"));
    list.appendContextSpecific(7, QStringLiteral("cn"));
    list.appendContextSpecific(0, QString::fromUtf8("a\xc3\xa9z"));
    Asn1ArgList inner;
    inner.appendInteger(5);
    list.appendContextSpecific(3, inner);
    list.appendSequence(Asn1ArgList());
    list.appendSet(inner);
    // 87 is context-specific primitive [7], 80 04 holds three characters in four UTF-8 octets, and
    // a3 is the constructed [3] around the inner INTEGER.
    EXPECT_EQ(list.toByteArray(), hexBytes("0101ff 010100 0500 0400 04026162 8702636e 800461c3a97a a303020105 3000 3103020105"
                                             ));
    EXPECT_EQ(list.count(), 10);
    // The first BOOLEAN takes three octets, 01 01 ff, so the second element starts at 3.
    EXPECT_EQ(list.elementOffset(1), 3);
}

TEST(Asn1ArgListTest, RunParsing)
{
    Asn1ArgList list;
    ASSERT_TRUE(Asn1ArgList::fromByteArray(hexBytes("0201050400"), &list));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.elementOffset(0), 0);
    EXPECT_EQ(list.elementOffset(1), 3);
    QString text;
    EXPECT_FALSE(list.getOctetString(2, &text));
    EXPECT_FALSE(list.getOctetString(-1, &text));
    EXPECT_TRUE(list.getOctetString(1, &text));

    // The cases are missing contents, a second element longer than the data, a length of 2^31 or
    // more read as negative, a SEQUENCE claiming ten octets, and universal tag 0. Each must leave
    // the earlier list with its two elements.
    for (const char* bad : {"0201", "02010504", "0284ffffffff", "300a0201", "0080"}) {
        Asn1ArgList untouched = list;
        EXPECT_FALSE(Asn1ArgList::fromByteArray(hexBytes(bad), &untouched)) << bad;
        EXPECT_EQ(untouched.count(), 2);
    }
    Asn1ArgList empty;
    EXPECT_TRUE(Asn1ArgList::fromByteArray(QByteArray(), &empty));
    EXPECT_EQ(empty.count(), 0);
}

TEST(Asn1ArgListTest, TypedReadersCheckTheTag)
{
    Asn1ArgList list;
    ASSERT_TRUE(Asn1ArgList::fromByteArray(hexBytes("3000 24020400 0402c3a9 3103040161"), &list));
    Asn1ArgList sequence;
    EXPECT_TRUE(list.getSequence(0, &sequence));
    EXPECT_EQ(sequence.count(), 0);
    QByteArray bytes;
    // 24 is the constructed OCTET STRING; it differs from 04 only in the constructed bit, so the
    // typed reader refuses it.
    EXPECT_FALSE(list.getOctetString(1, &bytes)); // constructed OCTET STRING
    QString text;
    EXPECT_TRUE(list.getOctetString(2, &text));
    EXPECT_EQ(text, QString::fromUtf8("\xc3\xa9"));
    // The SET tag 31 does not match the SEQUENCE tag 30 either.
    EXPECT_FALSE(list.getSequence(3, &sequence));
    Asn1ArgList set;
    ASSERT_TRUE(list.getSet(3, &set));
    EXPECT_TRUE(set.getOctetString(0, &bytes));
    EXPECT_EQ(bytes, QByteArray("a"));
}

TEST(Asn1ArgListTest, GetRaw)
{
    Asn1ArgList list;
    ASSERT_TRUE(Asn1ArgList::fromByteArray(hexBytes("02010504026162"), &list));
    QByteArray raw;
    ASSERT_TRUE(list.getRaw(1, true, &raw));
    EXPECT_EQ(raw, hexBytes("04026162"));
    ASSERT_TRUE(list.getRaw(1, false, &raw));
    EXPECT_EQ(raw, QByteArray("ab"));
    // Index 2 is past the list's two elements.
    EXPECT_FALSE(list.getRaw(2, false, &raw));
    EXPECT_EQ(list.tagAt(1), asn1OctetStringTag);
}
