#include "push_payload/HtmlToPlainText.h"

#include <gtest/gtest.h>

namespace {

struct HtmlCase {
    const char* name;
    QString html;
    bool decode;
    QString expected;
};

TEST(HtmlToPlainTextTest, TagsAndReferences)
{
    const HtmlCase cases[] = {
        {"tag between letters", QStringLiteral("a<br/>b"), true, QStringLiteral("ab")},
        {"bold word, ampersand, word", QStringLiteral("<b>Tom</b> &amp; Jerry"), true, QStringLiteral("Tom & Jerry")},
        {"lone < drops the rest", QStringLiteral("1 < 2 and more"), true, QStringLiteral("1 ")},
        {"lone > stays", QStringLiteral("2 > 1"), true, QStringLiteral("2 > 1")},
        {"nbsp is U+00A0", QStringLiteral("a&nbsp;b"), true, QStringLiteral("a\u00A0b")},
        {"names are case-sensitive", QStringLiteral("&Agrave;&agrave;"), true, QStringLiteral("\u00C0\u00E0")},
        {"capitals of a small-letter name", QStringLiteral("&AMP;"), true, QStringLiteral("&AMP;")},
        {"apos", QStringLiteral("it&apos;s"), true, QStringLiteral("it's")},
        {"lang and rang", QStringLiteral("&lang;x&rang;"), true, QStringLiteral("\u3008x\u3009")},
        {"euro", QStringLiteral("5&euro;"), true, QStringLiteral("5\u20AC")},
        {"decimal", QStringLiteral("&#65;"), true, QStringLiteral("A")},
        {"hexadecimal", QStringLiteral("&#x41;"), true, QStringLiteral("A")},
        {"hexadecimal capital X", QStringLiteral("&#X4a;"), true, QStringLiteral("J")},
        {"decimal at the end without ;", QStringLiteral("x&#65"), true, QStringLiteral("xA")},
        {"hexadecimal at the end without ;", QStringLiteral("x&#x41"), true, QStringLiteral("xA")},
        {"astral code point", QStringLiteral("&#128512;"), true, QStringLiteral("\U0001F600")},
        {"zero stays", QStringLiteral("&#0;"), true, QStringLiteral("&#0;")},
        {"negative stays", QStringLiteral("&#-65;"), true, QStringLiteral("&#-65;")},
        {"beyond U+10FFFF stays", QStringLiteral("&#x110000;"), true, QStringLiteral("&#x110000;")},
        {"beyond 32 bits stays", QStringLiteral("&#99999999999;"), true, QStringLiteral("&#99999999999;")},
        {"no digits stays", QStringLiteral("&#;&#x;"), true, QStringLiteral("&#;&#x;")},
        {"unknown name stays", QStringLiteral("&bogus; ok"), true, QStringLiteral("&bogus; ok")},
        {"no ; anywhere keeps the rest with its tags", QStringLiteral("a & <b>b</b>"), true,
         QStringLiteral("a & <b>b</b>")},
        {"rest exactly a name", QStringLiteral("x&amp"), true, QStringLiteral("x&")},
        {"decoding off keeps references", QStringLiteral("<i>&amp;&#65;</i>"), false, QStringLiteral("&amp;&#65;")},
        {"whitespace passes", QStringLiteral(" a\n\tb "), true, QStringLiteral(" a\n\tb ")},
        {"only tags", QStringLiteral("<p></p><br>"), true, QString()},
    };
    for (const HtmlCase& c : cases)
        EXPECT_EQ(htmlToPlainText(c.html, c.decode), c.expected) << c.name;
}

TEST(HtmlToPlainTextTest, ReferenceDecoding)
{
    EXPECT_TRUE(decodeHtmlEntity(QString()).isNull());
    EXPECT_TRUE(decodeHtmlEntity(QStringLiteral("&")).isNull());
    EXPECT_TRUE(decodeHtmlEntity(QStringLiteral("&nope;")).isNull());
    // Beyond the last code point: empty, not null.
    const QString beyond = decodeHtmlEntity(QStringLiteral("&#1114112;"));
    EXPECT_FALSE(beyond.isNull());
    EXPECT_TRUE(beyond.isEmpty());
    EXPECT_EQ(decodeHtmlEntity(QStringLiteral("&quot;")), QStringLiteral("\""));
    // A surrogate is no character of its own.
    EXPECT_NE(decodeHtmlEntity(QStringLiteral("&#xD800;")), QString(QChar(0xD800)));
    EXPECT_EQ(push_payload_impl::htmlEntities().size(), 253);
}

TEST(HtmlToPlainTextTest, ConverterAppends)
{
    HtmlToPlainTextConverter converter(true);
    EXPECT_EQ(converter.convert(QStringLiteral("<b>a</b>")), QStringLiteral("a"));
    EXPECT_EQ(converter.convert(QStringLiteral("&lt;b")), QStringLiteral("a<b"));
}

} // namespace
