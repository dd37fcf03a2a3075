/*
 * Checks that JsonTextWriter produces, byte for byte, the text Qt's QJsonDocument writes for the
 * same values. It covers the indented layout of nested objects and arrays, a writer started at a
 * given depth, and the escaping of strings, both for chosen cases and for random UTF-16. The
 * writer appends to a QByteArray passed by pointer.
 */
#include "json/JsonTextWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <limits>

namespace {

QByteArray qtText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray qtStringContent(const QString& text)
{
    // A one-element array written compactly is [" followed by the content and then "]. Dropping
    // two bytes at each end leaves just the escaped content.
    const QByteArray compact = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return compact.mid(2, compact.size() - 4);
}

QByteArray writtenStringContent(const QString& text)
{
    QByteArray out;
    // Only the escaped characters, without surrounding quotes, so the result compares with
    // qtStringContent.
    JsonTextWriter::appendEscaped(&out, text);
    return out;
}

} // namespace

// Every shape the entity forms use, written both ways.
TEST(JsonTextWriterTest, WritesQtsIndentedLayoutForNestedShapes)
{
    QJsonObject inner{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QJsonArray{1, 2}}};
    // QJsonObject writes keys in sorted order, so the writer calls below follow that order, with
    // highest before list before lowest, rather than the order of this initializer.
    QJsonObject expected{
        {QStringLiteral("big"), qint64(9007199254740993LL)},
        {QStringLiteral("emptyArray"), QJsonArray()},
        {QStringLiteral("emptyObject"), QJsonObject()},
        {QStringLiteral("falseValue"), false},
        {QStringLiteral("fraction"), 1.25},
        {QStringLiteral("lowest"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("highest"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("list"), QJsonArray{inner, QJsonArray(), QJsonObject(), QStringLiteral("x"), -7}},
        {QStringLiteral("text"), QString::fromUtf8("tab\there \"quoted\" \xc3\xa9")},
        {QStringLiteral("trueValue"), true},
        {QStringLiteral("zero"), 0},
    };

    QByteArray written;
    JsonTextWriter writer(&written);
    writer.beginObject();
    // 9007199254740993 is 2^53 + 1, one above the range where every integer fits exactly in a
    // double.
    writer.member(QLatin1StringView("big"), qint64(9007199254740993LL));
    writer.key(QLatin1StringView("emptyArray"));
    writer.beginArray();
    writer.endArray();
    writer.key(QLatin1StringView("emptyObject"));
    writer.beginObject();
    writer.endObject();
    writer.member(QLatin1StringView("falseValue"), false);
    writer.key(QLatin1StringView("fraction"));
    writer.valueDouble(1.25);
    writer.member(QLatin1StringView("highest"), std::numeric_limits<qint64>::max());
    writer.key(QLatin1StringView("list"));
    writer.beginArray();
    writer.beginObject();
    writer.member(QLatin1StringView("a"), 1);
    writer.key(QLatin1StringView("b"));
    writer.beginArray();
    writer.value(1);
    writer.value(2);
    writer.endArray();
    writer.endObject();
    writer.beginArray();
    writer.endArray();
    writer.beginObject();
    writer.endObject();
    writer.value(QLatin1StringView("x"));
    writer.value(-7);
    writer.endArray();
    writer.member(QLatin1StringView("lowest"), std::numeric_limits<qint64>::min());
    writer.member(QLatin1StringView("text"), QString::fromUtf8("tab\there \"quoted\" \xc3\xa9"));
    writer.member(QLatin1StringView("trueValue"), true);
    writer.member(QLatin1StringView("zero"), 0);
    writer.endObject();
    // Qt's indented document ends with a newline after the closing brace, which the writer's own
    // output lacks.
    written.append('\n');

    EXPECT_EQ(written, qtText(expected));
}

// A value written at a given depth is the same text Qt writes for it there.
TEST(JsonTextWriterTest, ValuesAtADepthMatchQtsNesting)
{
    QByteArray member;
    // The second argument is the starting depth. With 1, the contents and closing bracket are
    // indented as for a member of a top-level object, four spaces per level.
    JsonTextWriter writer(&member, 1);
    writer.beginArray();
    writer.beginObject();
    writer.member(QLatin1StringView("id"), 5);
    writer.endObject();
    writer.endArray();

    const QByteArray expected =
        qtText(QJsonObject{{QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("id"), 5}}}}});
    // The writer's text is spliced in exactly where Qt writes the member's value.
    EXPECT_EQ("{\n    \"list\": " + member + "\n}\n", expected);
}

TEST(JsonTextWriterTest, EscapesStringsAsQtDoes)
{
    QString loneHigh;
    loneHigh.append(QChar(0xD800));
    loneHigh.append(QLatin1Char('x'));
    QString loneLowAtEnd = QStringLiteral("a");
    loneLowAtEnd.append(QChar(0xDC00));
    QString reversedPair;
    reversedPair.append(QChar(0xDC00));
    reversedPair.append(QChar(0xD800));
    // Control characters, quote and backslash, DEL, non-ASCII and separator characters, characters
    // outside the basic plane, NUL, lone and reversed surrogates, and a tag containing a slash.
    const QString cases[] = {
        QString(),
        QStringLiteral("plain ascii / slash"),
        QString::fromUtf8("\"\\\b\f\n\r\t\x01\x1f\x7f"),
        QString::fromUtf8("\xc3\xa9 \xe2\x80\xa8 \xe2\x80\xa9 \xef\xbb\xbf \xef\xbf\xbe \xef\xbf\xbf"),
        QString::fromUtf8("\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"),
        QString(QChar(0)),
        loneHigh,
        loneLowAtEnd,
        reversedPair,
        QStringLiteral("</script>"),
    };
    for (const QString& text : cases)
        EXPECT_EQ(writtenStringContent(text), qtStringContent(text)) << text.toStdString();
}

// Random UTF-16, half of it from the ranges where escaping differs.
TEST(JsonTextWriterTest, EscapesRandomUtf16AsQtDoes)
{
    // A fixed seed makes every run draw the same 2000 strings, so a failure can be repeated.
    QRandomGenerator random(20261212);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        // Lengths of 0 to 23 code units.
        const int length = int(random.bounded(24));
        for (int i = 0; i < length; ++i) {
            // Each unit is drawn, with equal odds, from ASCII, the surrogate range, the top 16
            // code units, or anywhere.
            switch (random.bounded(4)) {
            case 0:
                text.append(QChar(char16_t(random.bounded(0x80))));
                break;
            case 1:
                text.append(QChar(char16_t(0xD800 + random.bounded(0x800))));
                break;
            case 2:
                text.append(QChar(char16_t(0xFFF0 + random.bounded(0x10))));
                break;
            default:
                text.append(QChar(char16_t(random.bounded(0x10000))));
            }
        }
        // ASSERT stops at the first mismatch and reports its round, rather than printing up to
        // 2000 failures.
        ASSERT_EQ(writtenStringContent(text), qtStringContent(text)) << "round " << round;
    }
}
