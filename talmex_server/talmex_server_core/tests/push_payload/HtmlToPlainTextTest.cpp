/*
 * Tests the HTML-to-plain-text conversion and the Markdown path built on it. Fixed cases pin how
 * tags, references and bounds behave. Seeded random texts compare htmlToPlainText with a plain
 * searching version, check that a bounded result is a prefix of the whole result, and check that
 * the streaming HtmlToPlainTextConverter gives the same text however its input is split. Long
 * inputs check that prefixes stay correct where a run or reference spans the whole text. The
 * Markdown tests check that markdownToPlainText matches a prefix of converting markdownToHtml's
 * output, and where it stops reading.
 */
#include "push_payload/HtmlToPlainText.h"

#include "MarkdownToHtml.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The conversion as first written: a search from every piece to the end of
// the text, plain to read and so the yardstick on small texts.
QString quadraticHtmlToPlainText(const QString& html, bool decodeHtmlEntities)
{
    QString plainText;
    const qsizetype length = html.size();
    qsizetype i = 0;
    // Each branch moves i forward by at least one, so the loop ends: past the '>', past the ';' or
    // to the end, or to the next '<' or '&' after i.
    while (i < length) {
        const QChar c = html.at(i);
        if (c == u'<') {
            const qsizetype close = html.indexOf(u'>', i + 1);
            // A '<' with no later '>' ends the text and drops the rest: "1 < 2 and more" gives "1
            // ".
            if (close < 0)
                break;
            i = close + 1;
        } else if (c == u'&' && decodeHtmlEntities) {
            // A reference runs to the next ';' however far away, or to the end. In "a & <b>b</b>"
            // there is no ';', so the whole rest "& <b>b</b>" is one reference; it does not decode
            // and is kept with its tags.
            const qsizetype semicolon = html.indexOf(u';', i + 1);
            const qsizetype end = semicolon < 0 ? length : semicolon + 1;
            const QString reference = html.mid(i, end - i);
            const QString replacement = decodeHtmlEntity(reference);
            // Both a null result (nothing recognised) and an empty one (a number beyond the last
            // code point) keep the reference as written.
            plainText += replacement.isEmpty() ? reference : replacement;
            i = end;
        } else {
            // Plain text runs to the next '<', or to an earlier '&' when decoding; with decoding
            // off, '&' is ordinary text.
            qsizetype next = html.indexOf(u'<', i + 1);
            if (decodeHtmlEntities) {
                const qsizetype ampersand = html.indexOf(u'&', i + 1);
                if (ampersand >= 0 && (next < 0 || ampersand < next))
                    next = ampersand;
            }
            if (next < 0)
                next = length;
            plainText += QStringView(html).mid(i, next - i);
            i = next;
        }
    }
    return plainText;
}

// Short texts made of the pieces that matter to the conversion: tags,
// references of every kind (complete, cut short, unknown, numbers with
// leading zeros, beyond the last code point), and plain letters.
QStringList randomHtmlTexts(int count)
{
    // Besides whole references, the pieces include fragments such as "&", "#", "x" and digits,
    // which join into references, cut-short references or tags across neighbouring pieces.
    static const QStringList kPieces = {
        QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("&"),
        QStringLiteral(";"), QStringLiteral("#"), QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("0"),
        QStringLiteral("00"), QStringLiteral("1"), QStringLiteral("65"), QStringLiteral("41"),
        QStringLiteral("D800"), QStringLiteral("110000"), QStringLiteral("amp"), QStringLiteral("lt"),
        QStringLiteral("nbsp"), QStringLiteral("thetasym"), QStringLiteral("thetasymx"), QStringLiteral("frac12"),
        QStringLiteral("<b>"), QStringLiteral("</i>"), QStringLiteral("<br/>"), QStringLiteral("&amp;"),
        QStringLiteral("&lt;"), QStringLiteral("&#65;"), QStringLiteral("&#x41;"), QStringLiteral("&#0065;"),
        QStringLiteral("&#x0000041;"), QStringLiteral("&#;"), QStringLiteral("&#x;"), QStringLiteral("&#0;"),
        QStringLiteral("&#1114111;"), QStringLiteral("&#1114112;"), QStringLiteral("&#99999999999;"),
        QStringLiteral("&bogus;"), QStringLiteral("&AMP;"), QStringLiteral("\u00e4"),
        QStringLiteral("\U0001F600"), QStringLiteral("\n"), QStringLiteral(" ")};
    // The fixed seed gives the same texts on every run, so any failure can be reproduced.
    QRandomGenerator random(1234);
    QStringList texts;
    for (int i = 0; i < count; ++i) {
        QString text;
        // Each text has 1 to 13 pieces, since the upper bound is exclusive.
        const int pieces = random.bounded(1, 14);
        for (int p = 0; p < pieces; ++p)
            text += kPieces.at(random.bounded(int(kPieces.size())));
        texts.append(text);
    }
    return texts;
}

// One fixed case: its name for the failure message, the input, whether references are decoded, and
// the expected text.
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
    // A null result means no reference was recognised: an empty input, a lone '&', or an unknown
    // name.
    EXPECT_TRUE(decodeHtmlEntity(QString()).isNull());
    EXPECT_TRUE(decodeHtmlEntity(QStringLiteral("&")).isNull());
    EXPECT_TRUE(decodeHtmlEntity(QStringLiteral("&nope;")).isNull());
    // Beyond the last code point: empty, not null.
    const QString beyond = decodeHtmlEntity(QStringLiteral("&#1114112;"));
    // The empty but non-null result lets a caller tell an out-of-range number apart from an
    // unknown reference, although the conversion keeps both as written.
    EXPECT_FALSE(beyond.isNull());
    EXPECT_TRUE(beyond.isEmpty());
    EXPECT_EQ(decodeHtmlEntity(QStringLiteral("&quot;")), QStringLiteral("\""));
    // A surrogate is no character of its own.
    EXPECT_NE(decodeHtmlEntity(QStringLiteral("&#xD800;")), QString(QChar(0xD800)));
    // Pins the size of the named-reference table, so a change to the table is noticed.
    EXPECT_EQ(push_payload_impl::htmlEntities().size(), 253);
}

TEST(HtmlToPlainTextTest, SameAsTheSearchingConversion)
{
    // 8000 texts, each converted with decoding on and with decoding off, must match the searching
    // version exactly.
    for (const QString& html : randomHtmlTexts(8000)) {
        for (const bool decode : {true, false})
            ASSERT_EQ(htmlToPlainText(html, decode), quadraticHtmlToPlainText(html, decode)) << html.toStdString();
    }
}

TEST(HtmlToPlainTextTest, BoundedConversionIsThePrefixOfTheWhole)
{
    for (const QString& html : randomHtmlTexts(3000)) {
        const QString whole = htmlToPlainText(html, true);
        // Bounds include 0 and values beyond most texts' length, where the bounded result must
        // equal the whole result.
        for (const qsizetype maxLength : {0, 1, 2, 3, 5, 8, 13, 40}) {
            const QString bounded = htmlToPlainText(html, true, maxLength);
            ASSERT_EQ(bounded, whole.left(maxLength)) << html.toStdString() << " cut to " << maxLength;
        }
    }
}

TEST(HtmlToPlainTextTest, PiecesSplitAnywhereConvertAsOne)
{
    for (const QString& html : randomHtmlTexts(1000)) {
        const QString whole = htmlToPlainText(html, true);
        // Split points run from 0 to the full size, so one of the two writes can be empty.
        for (qsizetype split = 0; split <= html.size(); ++split) {
            HtmlToPlainTextConverter converter(true);
            converter.write(QStringView(html).first(split));
            converter.write(QStringView(html).sliced(split));
            converter.finish();
            ASSERT_EQ(converter.plainText(), whole) << html.toStdString() << " split at " << split;
        }
        // One code unit at a time, bounded as the push text is.
        HtmlToPlainTextConverter converter(true, 7);
        for (const QChar c : html)
            converter.write(QStringView(&c, 1));
        converter.finish();
        ASSERT_EQ(converter.plainText(), whole.left(7)) << html.toStdString();
    }
}

// All expected starts are 256 characters long or shorter. "x&" with no ';' keeps the rest as
// written, giving 2 + 254 characters. Two hundred thousand leading zeros before 65 still decode to
// "A". The hexadecimal run ends in 'g', so it stays as written: "&#x" plus 253 zeros. An unclosed
// tag leaves only "ok".
TEST(HtmlToPlainTextTest, LongRunsKeepTheirPrefix)
{
    // Each of these held one run the conversion looked through again and
    // again, or one reference as long as the text.
    const qsizetype n = 200000;
    struct LongCase {
        const char* name;
        QString html;
        QString expectedStart;
    };
    const LongCase cases[] = {
        {"letters between empty tags", QStringLiteral("a<>").repeated(n), QString(256, u'a')},
        {"an ampersand with no semicolon after it", QStringLiteral("x&") + QStringLiteral("a<b>").repeated(n),
         QStringLiteral("x&") + QStringLiteral("a<b>").repeated(64).left(254)},
        {"a number of many leading zeros", QStringLiteral("&#") + QString(n, u'0') + QStringLiteral("65;b"),
         QStringLiteral("Ab")},
        {"the same without its end", QStringLiteral("&#x") + QString(n, u'0') + QStringLiteral("g"),
         QStringLiteral("&#x") + QString(253, u'0')},
        {"a tag never closed", QStringLiteral("ok<") + QString(n, u'a'), QStringLiteral("ok")},
    };
    for (const LongCase& c : cases) {
        EXPECT_EQ(htmlToPlainText(c.html, true, 256), c.expectedStart) << c.name;
        // The unbounded conversion must begin the same way, which shows that the bound does not
        // change what is produced.
        EXPECT_EQ(htmlToPlainText(c.html, true).left(256), c.expectedStart) << c.name;
    }
}

TEST(HtmlToPlainTextTest, MarkdownPlainTextIsThePrefixOfTheWholeConversion)
{
    const QString markdown = QStringLiteral(
        "# Title &amp; more\n\n| a | b |\n|:--|--:|\n| &copy; | x |\ny\n\n- [x] done\n- item "
        "![alt *em* &hearts;](u \"t\") <b>raw</b> &#xD800; &#65; &bogus; \u00e4\U0001F600\n\n```c&lt;\ncode < >\n```\n"
        "[link](http://e.x/a b \"ti&amp;tle\") www.example.com a@b.co ~~del~~  \nhard\\\nbreak");
    const QString whole = htmlToPlainText(markdownToHtml(markdown), true);
    ASSERT_FALSE(whole.isEmpty());
    // Bounds run from 0 to one past the whole length; the last bound must give the whole text.
    for (qsizetype maxLength = 0; maxLength <= whole.size() + 1; ++maxLength)
        ASSERT_EQ(markdownToPlainText(markdown, maxLength), whole.left(maxLength)) << maxLength;
}

TEST(HtmlToPlainTextTest, MarkdownCharactersAcrossThePiecesOfHtmlDecodeWhole)
{
    // The HTML comes in pieces of a few KiB that end inside characters of
    // two, three and four bytes.
    QString markdown;
    // 4000 lines give an HTML far longer than the few-KiB pieces, so many piece boundaries fall
    // inside multi-byte characters.
    for (int i = 0; i < 4000; ++i)
        markdown += QStringLiteral("\u00e4\u20ac*\U0001F600*&#xD800;&hearts;\n");
    const QString whole = htmlToPlainText(markdownToHtml(markdown), true);
    ASSERT_GT(whole.size(), 20000);
    // The bounds are just past 4 KiB, 20000, and one past the whole length.
    for (const qsizetype maxLength : {qsizetype(4097), qsizetype(20000), whole.size() + 1})
        EXPECT_EQ(markdownToPlainText(markdown, maxLength), whole.left(maxLength)) << maxLength;
}

TEST(HtmlToPlainTextTest, MarkdownTableOfManyColumnsStopsEarly)
{
    // Every one-character line becomes a row padded to all 128 columns: the
    // whole HTML would be hundreds of times the text.
    QString markdown = QStringLiteral("|h").repeated(128) + QStringLiteral("|\n")
        + QStringLiteral("|---").repeated(128) + QStringLiteral("|\n");
    // 200000 one-character rows under a 128-column header.
    markdown += QStringLiteral("x\n").repeated(200000);
    const QString start = markdownToPlainText(markdown, 256);
    // Exactly 256 characters come back, although the full conversion would be much longer.
    EXPECT_EQ(start.size(), 256);
    EXPECT_TRUE(start.startsWith(QStringLiteral("\n\n\nh\nh\n")));
}

TEST(HtmlToPlainTextTest, MarkdownLinkReferencesStopAtTheirBound)
{
    // Every use writes the 100,000-character address out whole: 1 GB of
    // HTML for a text of 160 KB, with no plain text in images and one
    // character a link.
    const QString definition = QStringLiteral("[r]: /") + QString(100000, u'a') + QStringLiteral("\n\n");
    const QString images = definition + QStringLiteral("![][r]").repeated(10000) + QStringLiteral(" tail");
    // Images give no text, so the result can only be a prefix of " tail\n".
    EXPECT_TRUE(QStringLiteral(" tail\n").startsWith(markdownToPlainText(images, 256)));
    const QString links = definition + QStringLiteral("[x][r]").repeated(10000);
    const QString start = markdownToPlainText(links, 256);
    EXPECT_FALSE(start.isEmpty());
    // Every character that comes back is an 'x' from the links, and at least one does.
    EXPECT_EQ(start, QString(start.size(), u'x'));
}

TEST(HtmlToPlainTextTest, MarkdownWebAddressesWithoutBracketsAreReadAsText)
{
    const struct {
        QString markdown;
        QString plainText;
    } cases[] = {
        {QStringLiteral("see www.example.com/a_b now"), QStringLiteral("see www.example.com/a_b now\n")},
        {QStringLiteral("see https://example.com/?a=1&b=2"), QStringLiteral("see https://example.com/?a=1&b=2\n")},
        // An address that would end only at the paragraph's end.
        {QStringLiteral("www.a.b[").repeated(4), QStringLiteral("www.a.b[").repeated(4) + u'\n'},
        // Markup within what would be an address is markup.
        {QStringLiteral("www.example.com/*a*"), QStringLiteral("www.example.com/a\n")},
        {QStringLiteral("mail a@example.com"), QStringLiteral("mail a@example.com\n")},
    };
    // Each case is checked with a bound of 256, which is larger than any of these expected texts.
    for (const auto& c : cases)
        EXPECT_EQ(markdownToPlainText(c.markdown, 256), c.plainText) << c.markdown.toStdString();
}

TEST(HtmlToPlainTextTest, MarkdownIsReadOnlyAsFarAsItsFirst128KiBOfCharacters)
{
    // A link reference whose definition lies past them stays as written.
    // The last of them a letter, or the first half of a character of two
    // (which is left out with its second half).
    const QString words = QStringLiteral("b ").repeated(70000);
    for (const QString& across : {QStringLiteral("c d"), QStringLiteral("\U0001F600 d")}) {
        // "[r]\n\n" is 5 characters and the words add 128*1024-6 more, so the piece that follows
        // has its first code unit as the last one read: the letter c, or the first half of the
        // emoji's surrogate pair.
        const QString markdown = QStringLiteral("[r]\n\n") + words.first(128 * 1024 - 6) + across
            + QStringLiteral("\n\n[r]: /u\n");
        // Converted whole, the definition is known, so "[r]" becomes the link text "r".
        ASSERT_EQ(htmlToPlainText(markdownToHtml(markdown), true).left(4), QStringLiteral("r\nb "));
        // With reading limited to the first 128 KiB, the definition is never seen, so "[r]" stays
        // as written.
        EXPECT_EQ(markdownToPlainText(markdown, 4), QStringLiteral("[r]\n"));
    }
    // A definition within them is known.
    const QString near = QStringLiteral("[r]\n\n[r]: /u\n\n") + words;
    EXPECT_EQ(markdownToPlainText(near, 4), QStringLiteral("r\nb "));
}

TEST(HtmlToPlainTextTest, ConverterAppends)
{
    HtmlToPlainTextConverter converter(true);
    // convert returns all text produced so far, so the second call gives "a<b" and not only "<b".
    EXPECT_EQ(converter.convert(QStringLiteral("<b>a</b>")), QStringLiteral("a"));
    EXPECT_EQ(converter.convert(QStringLiteral("&lt;b")), QStringLiteral("a<b"));
}

} // namespace
