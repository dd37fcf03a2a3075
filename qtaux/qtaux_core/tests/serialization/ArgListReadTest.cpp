/*
 * Checks ArgList's byte form and reading side. fromByteArray accepts a buffer only when it is an
 * exact sequence of complete, well-formed tagged values. Otherwise it refuses the whole buffer and
 * leaves the target list unchanged, and accepted buffers re-encode byte for byte. The tests also
 * cover the nesting cap, the optional count bound, typed getters that read only a value of their
 * own tag, removal, copy independence, and debug text that abbreviates long lists and values so a
 * list received from a peer cannot flood the log.
 */
#include "serialization/ArgList.h"
#include "serialization/ArgType.h"
#include "serialization/HexBytes.h"

#include <QSize>
#include <gtest/gtest.h>

namespace {

// Shared two-value list (an Int32 7 and the string "abc") used by several tests.
ArgList sevenAndAbc()
{
    ArgList list;
    list.append(qint32(7));
    list.append(QString("abc"));
    return list;
}

// One hex input, whether the check accepts it, and how many top-level values the accepted list
// holds.
struct CheckCase {
    const char* bytes;
    bool valid;
    qint64 size;
};

TEST(ArgListRead, CheckAcceptsOnlyWholeValidValues)
{
    // Only inputs made wholly of complete values pass. Short bodies, extra bytes and unusable tags
    // are all refused.
    const std::vector<CheckCase> cases = {
        {"", true, 0},
        {"00", false, 0},
        {"17", false, 0},                       // BitArray is never accepted
        {"19 00 00 00 00", false, 0},           // nor ByteArrayList
        {"1D 00 00 00 00 00 00 00 00", false, 0}, // nor PointF
        {"25", false, 0},                       // 37 is no type
        {"FF", false, 0},
        {"01", false, 0},
        {"01 05", true, 1},
        {"1A 02 00 00 00", false, 0},
        {"1A 02 00 00 00 61 62", true, 1},
        {"1A 00 00 00", false, 0},
        {"16 01 00 00 00 00", false, 0},
        {"16 00 00 00 00", true, 1},
        {"01 01 00", false, 0},                 // trailing byte
        {"1B FF FF FF FF", true, 1},            // count of zero or less: no items
        {"1B 01 00 00 00 01 00 00 00", false, 0},
        {"1B 01 00 00 00 01 00 00 00 78", true, 1},
        {"03 FF 09 01 02 03 04 05 06 07 08 0A 00 00 80 3F", true, 3},
        {"0C 02 00 00 00 01 02 0D 01 00 00 00 FF", true, 2},
        {"0F 01 00 00 00 01 00 10 01 00 00 00 01 00 00 00", true, 2},
        {"13 01 00 00 00 01 02 03 04 05 06 07", false, 0}, // one element byte short
        {"15 00 00 00 00 14 00 00 00 00 11 00 00 00 00", true, 3},
        {"1C 01 00 00 00 02 00 00 00 22 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", true, 2},
        {"22 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00", false, 0},
        // Negative lengths and counts are refused rather than walked backwards.
        {"1A FB FF FF FF", false, 0},
        {"18 FF FF FF FF", false, 0},
        {"16 FF FF FF FF", false, 0},
        {"12 FF FF FF FF", false, 0},
        {"0C 80 00 00 80", false, 0},
        {"1B 01 00 00 00 FF FF FF FF", false, 0},
        // Lengths far beyond the buffer.
        {"18 FF FF FF 7F 00", false, 0},
        {"13 FF FF FF 7F", false, 0},
        {"1B FF FF FF 7F 00 00 00 00", false, 0},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        ArgList list;
        list.append(qint8(99)); // a failed check leaves the list as it was
        // A successful read replaces the earlier contents, so the size equals the input's value
        // count and re-encoding gives the input back.
        const bool ok = ArgList::fromByteArray(hex(c.bytes), &list);
        EXPECT_EQ(ok, c.valid);
        if (ok) {
            EXPECT_EQ(list.size(), c.size);
            EXPECT_EQ(list.toByteArray(), hex(c.bytes));
        } else {
            // "02 63" is the preset qint8 99, showing that the failed read changed nothing.
            EXPECT_EQ(list.toByteArray(), hex("02 63"));
        }
    }
}

// Builds depth levels of lists, each holding only the next. A depth of 0 gives an empty list.
ArgList nestedLists(int depth)
{
    ArgList list;
    for (int i = 0; i < depth; ++i) {
        ArgList outer;
        outer.append(list);
        list = outer;
    }
    return list;
}

TEST(ArgListRead, NestingIsCappedAtMaxDepth)
{
    ArgList list;
    // depth nested lists inside the outer one
    EXPECT_TRUE(ArgList::fromByteArray(nestedLists(ArgList::MaxNestingDepth).toByteArray(), &list));
    // One level more than MaxNestingDepth is refused.
    EXPECT_FALSE(ArgList::fromByteArray(nestedLists(ArgList::MaxNestingDepth + 1).toByteArray(), &list));

    // A deep chain of nested headers, as a hostile peer might send, fails
    // without exhausting the stack.
    const int levels = 200000;
    QByteArray bytes;
    for (int i = 0; i < levels; ++i) {
        // Each header claims exactly the bytes of the headers after it. The first header, with
        // 199999 following, claims 999995 bytes, so every length fits and only the depth limit can
        // refuse the buffer.
        const qint32 length = (levels - 1 - i) * 5;
        bytes.append(char(22));
        bytes.append(reinterpret_cast<const char*>(&length), 4);
    }
    EXPECT_FALSE(ArgList::fromByteArray(bytes, &list));
}

TEST(ArgListRead, EveryProperPrefixOfAValidFormIsRefused)
{
    ArgList list;
    list.append(true);
    list.append(qint8(-3));
    list.append(qint16(-300));
    list.append(quint16(300));
    list.append(qint32(-70000));
    list.append(quint32(70000));
    list.append(qint64(-5000000000));
    list.append(2.5);
    list.append(QList<qint16>{1, 2, 3});
    list.append(QList<qint64>{4, 5});
    list.append(sevenAndAbc());
    list.append(QByteArray("bytes"));
    list.append(QString("text"));
    list.append(QStringList{"a", "bc"});
    list.append(QSize(3, 4));
    const QByteArray bytes = list.toByteArray();
    // Cuts at value boundaries give shorter valid lists; every other cut fails.
    QList<qint64> boundaries;
    {
        ArgList copy = list;
        while (copy.size() > 0) {
            // Prepending while removing from the end leaves the boundaries in ascending order. The
            // first size recorded is the whole buffer, which the prefix loop never reaches.
            boundaries.prepend(copy.toByteArray().size());
            copy.removeLast();
        }
    }
    for (qint64 n = 0; n < bytes.size(); ++n) {
        ArgList read;
        const bool ok = ArgList::fromByteArray(bytes.left(n), &read);
        // The empty prefix is a valid empty list.
        EXPECT_EQ(ok, n == 0 || boundaries.contains(n)) << "prefix " << n;
    }
    ArgList read;
    ASSERT_TRUE(ArgList::fromByteArray(bytes, &read));
    // Comparing texts checks that every value survived the round trip.
    EXPECT_EQ(read.toString(), list.toString());
}

TEST(ArgListRead, GettersReadOnlyTheirOwnTagInRange)
{
    const ArgList list = sevenAndAbc();
    qint32 i32 = 42;
    EXPECT_TRUE(list.getInt32(0, &i32));
    EXPECT_EQ(i32, 7);

    qint64 i64 = 42;
    // There is no widening: an Int32 is not read as an Int64, and the output stays 42.
    EXPECT_FALSE(list.getInt64(0, &i64));
    EXPECT_EQ(i64, 42);
    i32 = 42;
    EXPECT_FALSE(list.getInt32(1, &i32));
    // Negative and past-the-end indexes fail the same way, leaving the output as it was.
    EXPECT_FALSE(list.getInt32(-1, &i32));
    EXPECT_FALSE(list.getInt32(2, &i32));
    EXPECT_EQ(i32, 42);
    QString s = "keep";
    EXPECT_FALSE(list.getString(0, &s));
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(list.getString(1, &s));
    EXPECT_EQ(s, "abc");
}

TEST(ArgListRead, GettersOfEveryReadableType)
{
    ArgList list;
    // The buffer is written by hand so the getters are checked against fixed bytes rather than
    // only against append.
    ASSERT_TRUE(ArgList::fromByteArray(
        hex("01 05"                                   // Bool, non-zero byte
            "10 02 00 00 00 FF FF FF FF 02 00 00 00" // Int32List {-1, 2}
            "11 01 00 00 00 FF FF FF FF"             // UInt32List {4294967295}
            "13 01 00 00 00 FF FF FF FF FF FF FF FF" // UInt64List {max}
            "14 01 00 00 00 00 00 C0 3F"             // FloatList {1.5}
            "15 01 00 00 00 00 00 00 00 00 00 04 40" // DoubleList {2.5}
            "1B 02 00 00 00 01 00 00 00 61 00 00 00 00" // StringList {a, ""}
            "0B 00 00 00 00 00 00 F8 BF"),            // Double -1.5
        &list));
    bool b = false;
    // Any non-zero byte reads as true.
    EXPECT_TRUE(list.getBool(0, &b));
    EXPECT_TRUE(b);
    QList<qint32> i32s;
    EXPECT_TRUE(list.getInt32List(1, &i32s));
    EXPECT_EQ(i32s, (QList<qint32>{-1, 2}));
    QList<quint32> u32s;
    EXPECT_TRUE(list.getUInt32List(2, &u32s));
    EXPECT_EQ(u32s, QList<quint32>{4294967295u});
    QList<quint64> u64s;
    EXPECT_TRUE(list.getUInt64List(3, &u64s));
    EXPECT_EQ(u64s, QList<quint64>{~quint64(0)});
    QList<float> floats;
    EXPECT_TRUE(list.getFloatList(4, &floats));
    EXPECT_EQ(floats, QList<float>{1.5f});
    QList<double> doubles;
    EXPECT_TRUE(list.getDoubleList(5, &doubles));
    EXPECT_EQ(doubles, QList<double>{2.5});
    QStringList strings{"old", "items"};
    // The getter replaces the old items rather than appending to them.
    EXPECT_TRUE(list.getStringList(6, &strings));
    EXPECT_EQ(strings, (QStringList{"a", ""}));
    double d = 0;
    EXPECT_TRUE(list.getDouble(7, &d));
    EXPECT_EQ(d, -1.5);

    // These types are checked through append and the getters, without a handwritten byte form.
    ArgList written;
    written.append(qint8(-8));
    written.append(qint16(-16));
    written.append(quint16(16));
    written.append(quint32(32));
    written.append(QList<qint16>{-1, 1});
    written.append(QSize(-1, 5));
    written.append(QByteArray("\x00\x01", 2));
    qint8 i8 = 0;
    qint16 i16 = 0;
    quint16 u16 = 0;
    quint32 u32 = 0;
    QList<qint16> i16s;
    QSize size;
    QByteArray bytes;
    EXPECT_TRUE(written.getInt8(0, &i8));
    EXPECT_TRUE(written.getInt16(1, &i16));
    EXPECT_TRUE(written.getUInt16(2, &u16));
    EXPECT_TRUE(written.getUInt32(3, &u32));
    EXPECT_TRUE(written.getInt16List(4, &i16s));
    EXPECT_TRUE(written.getSize(5, &size));
    EXPECT_TRUE(written.getByteArray(6, &bytes));
    EXPECT_EQ(i8, -8);
    EXPECT_EQ(i16, -16);
    EXPECT_EQ(u16, 16);
    EXPECT_EQ(u32, 32u);
    EXPECT_EQ(i16s, (QList<qint16>{-1, 1}));
    EXPECT_EQ(size, QSize(-1, 5));
    EXPECT_EQ(bytes, QByteArray("\x00\x01", 2));
}

TEST(ArgListRead, TypesWithoutGetterPassTheCheckButAreNotRead)
{
    ArgList list;
    ASSERT_TRUE(ArgList::fromByteArray(hex("09 01 00 00 00 00 00 00 00"), &list));
    qint64 v = 3;
    // The UInt64 value passes the check and prints, but getInt64 refuses it because the tag
    // differs.
    EXPECT_FALSE(list.getInt64(0, &v));
    EXPECT_EQ(v, 3);
    EXPECT_EQ(list.toString(), "ArgList[UInt64:1]");
}

TEST(ArgListRead, NestedListIsReadOutAndIndexed)
{
    ArgList outer;
    outer.append(sevenAndAbc());
    ArgList nested;
    // The nested list comes out as its own ArgList, with the same byte form as the list that was
    // appended.
    ASSERT_TRUE(outer.getArgList(0, &nested));
    EXPECT_EQ(nested.size(), 2);
    EXPECT_EQ(nested.toByteArray(), sevenAndAbc().toByteArray());
}

TEST(ArgListRead, RemoveCutsOutTheValueAndShiftsLaterOffsets)
{
    ArgList list = sevenAndAbc();
    // Index 2 is past the end of a two-item list.
    EXPECT_FALSE(list.remove(2));
    EXPECT_FALSE(list.remove(-1));
    ASSERT_TRUE(list.remove(0));
    // After the removal, the remaining value's offset moves to the start, so index 0 now reads
    // "abc".
    EXPECT_EQ(list.toByteArray(), hex("1A 03 00 00 00 61 62 63"));
    ASSERT_EQ(list.size(), 1);
    QString s;
    EXPECT_TRUE(list.getString(0, &s));
    EXPECT_EQ(s, "abc");

    ArgList middle;
    middle.append(qint8(1));
    middle.append(QString("xyz"));
    middle.append(qint8(2));
    ASSERT_TRUE(middle.remove(1));
    qint8 v = 0;
    EXPECT_TRUE(middle.getInt8(1, &v));
    EXPECT_EQ(v, 2);
    // Removing "xyz" leaves only the two Int8 values, "02 01" and "02 02".
    EXPECT_EQ(middle.toByteArray(), hex("02 01 02 02"));

    ArgList empty;
    EXPECT_FALSE(empty.removeLast());
    ArgList two = sevenAndAbc();
    ASSERT_TRUE(two.removeLast());
    // removeLast drops "abc" and leaves only the Int32 7.
    EXPECT_EQ(two.toByteArray(), hex("06 07 00 00 00"));
}

TEST(ArgListRead, RemoveOnACopyLeavesTheOriginal)
{
    const ArgList original = sevenAndAbc();
    ArgList copy = original;
    // The removal on the copy must not show through in the original.
    copy.removeLast();
    EXPECT_EQ(original.size(), 2);
    EXPECT_EQ(original.toByteArray(), sevenAndAbc().toByteArray());
}

struct TextCase {
    const char* bytes;
    const char* text;
};

TEST(ArgListText, EachValuePrintsByItsType)
{
    // Lists of more than seven items print their first three and last three around "..", while
    // seven or fewer print all. Byte arrays print as signed numbers, and doubles use six
    // significant digits. Strings print their own brackets and commas unescaped.
    const std::vector<TextCase> cases = {
        {"", "ArgList[]"},
        {"06 07 00 00 00 1A 03 00 00 00 61 62 63", "ArgList[Int32:7, String[abc]]"},
        {"01 01 12 0A 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00"
         "04 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00 06 00 00 00 00 00 00 00 07 00 00 00 00 00 00 00"
         "08 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00 0A 00 00 00 00 00 00 00",
         "ArgList[Bool:true, Int64List(10)[1, 2, 3 .. 8, 9, 10]]"},
        {"18 03 00 00 00 01 FF 00", "ArgList[ByteArray(3)[1, -1, 0]]"},
        {"0B 00 00 00 54 34 6F 9D 41", "ArgList[Double:1.23457e+08]"},
        {"0B 00 00 00 00 00 00 00 00", "ArgList[Double:0]"},
        {"0B 40 8C B5 78 1D AF 15 44", "ArgList[Double:1e+20]"},
        {"0A 00 00 C0 3F", "ArgList[Float:1.5]"},
        {"16 00 00 00 00", "ArgList[ArgList[]]"},
        {"22 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00", "ArgList[Rect[1, 2, 3x4]]"},
        {"1C FF FF FF FF 02 00 00 00", "ArgList[Point[-1, 2]]"},
        {"1E 03 00 00 00 04 00 00 00", "ArgList[Size[3, 4]]"},
        {"10 08 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00"
         "07 00 00 00 08 00 00 00",
         "ArgList[Int32List(8)[1, 2, 3 .. 6, 7, 8]]"},
        {"10 07 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 06 00 00 00"
         "07 00 00 00",
         "ArgList[Int32List(7)[1, 2, 3, 4, 5, 6, 7]]"},
        {"0C 02 00 00 00 FF 01 0D 01 00 00 00 FF", "ArgList[Int8List(2)[-1, 1], UInt8List(1)[255]]"},
        {"0E 00 00 00 00", "ArgList[Int16List(0)[]]"},
        {"14 01 00 00 00 00 00 C0 3F 15 01 00 00 00 00 00 00 00 00 00 04 40",
         "ArgList[FloatList(1)[1.5], DoubleList(1)[2.5]]"},
        {"02 FF 03 FF 04 FF FF 05 FF FF 07 FF FF FF FF 09 FF FF FF FF FF FF FF FF",
         "ArgList[Int8:-1, UInt8:255, Int16:-1, UInt16:65535, UInt32:4294967295, UInt64:18446744073709551615]"},
        {"1B 03 00 00 00 01 00 00 00 61 00 00 00 00 02 00 00 00 62 63",
         "ArgList[StringList[a, , bc]]"},
        {"1A 03 00 00 00 5B 2C 5D", "ArgList[String[[,]]]"},
        {"16 04 00 00 00 01 00 01 00", "ArgList[ArgList[Bool:false, Bool:false]]"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        ArgList list;
        ASSERT_TRUE(ArgList::fromByteArray(hex(c.bytes), &list));
        EXPECT_EQ(list.toString(), QString::fromUtf8(c.text));
    }
}

// The debug text goes into log lines about lists a peer sent. A list of a
// million two-byte values must not become tens of megabytes of text, nor may
// a list nested inside one; short lists still print every value.
TEST(ArgListReadTest, DebugTextOfAHugeListIsBounded)
{
    ArgList flood;
    for (int i = 0; i < 1000000; ++i)
        flood.append(true);
    const QString text = flood.toString();
    // The limit is far below the full text of a million values.
    EXPECT_LT(text.size(), 100000);
    EXPECT_TRUE(text.startsWith(QLatin1String("ArgList[Bool:true, Bool:true")));
    EXPECT_TRUE(text.endsWith(QLatin1String(" more]"))) << text.right(40).toStdString();

    ArgList outer;
    outer.append(qint32(1));
    outer.append(flood);
    const QString nestedText = outer.toString();
    EXPECT_LT(nestedText.size(), 200000);
    EXPECT_TRUE(nestedText.startsWith(QLatin1String("ArgList[Int32:1, ArgList[Bool:true")));

    ArgList few;
    for (int i = 0; i < 100; ++i)
        few.append(qint8(i));
    // A hundred values stay under the abbreviation limit and print to the last one.
    EXPECT_TRUE(few.toString().endsWith(QLatin1String("Int8:98, Int8:99]")));
}

// A long string prints its head and its length; nested lists share one
// budget, so lists of long values nested in each other stay small too; a
// count bound on the byte form counts the values of nested lists.
TEST(ArgListReadTest, LongValuesAndNestedListsKeepTheTextSmall)
{
    ArgList inner;
    inner.append(QString(100000, QLatin1Char('s')));
    inner.append(QStringList(100, QString(10000, QLatin1Char('l'))));
    // There are 40 levels, each wrapping the previous list together with a 100000-character
    // string. The innermost list also holds a long string and a list of 100 long strings.
    for (int depth = 0; depth < 40; ++depth) {
        ArgList outer;
        outer.append(inner);
        outer.append(QString(100000, QLatin1Char('s')));
        inner = outer;
    }
    const QString text = inner.toString();
    EXPECT_LT(text.size(), 10000);
    EXPECT_TRUE(text.contains(QLatin1String("... (100000 bytes)"))) << text.left(400).toStdString();

    ArgList bounded;
    // The count bound counts each list and each string at every level, but not the items of a
    // StringList. That is 2 values at each of 40 levels plus 2 innermost, 82 in all, so 82 passes
    // and 81 fails.
    EXPECT_TRUE(ArgList::fromByteArray(inner.toByteArray(), &bounded, 2 * 40 + 2));
    EXPECT_FALSE(ArgList::fromByteArray(inner.toByteArray(), &bounded, 2 * 40 + 1));
}

TEST(ArgType, FromIntAndName)
{
    // Only 1 to 35 map to types; 0, 36 and negative numbers give Invalid.
    EXPECT_EQ(ArgType::fromInt(0), ArgType::Invalid);
    EXPECT_EQ(ArgType::fromInt(1), ArgType::Bool);
    EXPECT_EQ(ArgType::fromInt(35), ArgType::RectF);
    EXPECT_EQ(ArgType::fromInt(36), ArgType::Invalid);
    EXPECT_EQ(ArgType::fromInt(-1), ArgType::Invalid);
    EXPECT_EQ(ArgType::name(ArgType::Invalid), "Invalid");
    EXPECT_EQ(ArgType::name(ArgType::ArgList), "ArgList");
    EXPECT_EQ(ArgType::name(ArgType::StringList), "StringList");
    EXPECT_EQ(ArgType::name(ArgType::RectF), "RectF");
}

} // namespace
