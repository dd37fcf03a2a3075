/*
 * Tests the byte form that ArgList writes. Each append overload writes a one-byte type tag and
 * then its payload, lowest byte first. Lists, strings and nested lists put a four-byte count
 * before their contents. Whatever is written must read back through fromByteArray to a list of
 * equal size and text. Further tests cover the empty list, typed reads by position after mixed
 * appends, appending a list to itself, and a copy that grows without changing its source.
 */
#include "serialization/ArgList.h"
#include "serialization/HexBytes.h"

#include <QSize>
#include <gtest/gtest.h>

#include <functional>

namespace {

// One table row: a label that SCOPED_TRACE prints on failure, a lambda that fills a fresh list,
// and the expected bytes as hex text for hex().
struct WriteCase {
    const char* name;
    std::function<void(ArgList*)> build;
    const char* bytes;
};

TEST(ArgListWrite, EachOverloadWritesItsTagAndLittleEndianPayload)
{
    // Worked rows: qint32 7 is tag 06 then 07 00 00 00. A QString is written as UTF-8 with a byte
    // count, so e-acute becomes 1A 02 00 00 00 C3 A9, and a null QString writes the same bytes as
    // an empty one. In a QStringList each string has its own four-byte length and no tag of its
    // own. After tag 16 for a nested list, the 02 is the byte length of its contents (02 05), not
    // its value count.
    const std::vector<WriteCase> cases = {
        {"false", [](ArgList* l) { l->append(false); }, "01 00"},
        {"true", [](ArgList* l) { l->append(true); }, "01 01"},
        {"qint8 -1", [](ArgList* l) { l->append(qint8(-1)); }, "02 FF"},
        {"qint16 -2", [](ArgList* l) { l->append(qint16(-2)); }, "04 FE FF"},
        {"quint16 65535", [](ArgList* l) { l->append(quint16(65535)); }, "05 FF FF"},
        {"qint32 7", [](ArgList* l) { l->append(qint32(7)); }, "06 07 00 00 00"},
        {"quint32 max", [](ArgList* l) { l->append(quint32(0xFFFFFFFE)); }, "07 FE FF FF FF"},
        {"qint64 -2", [](ArgList* l) { l->append(qint64(-2)); }, "08 FE FF FF FF FF FF FF FF"},
        {"double 1.0", [](ArgList* l) { l->append(1.0); }, "0B 00 00 00 00 00 00 F0 3F"},
        {"Int16List", [](ArgList* l) { l->append(QList<qint16>{1, -1}); }, "0E 02 00 00 00 01 00 FF FF"},
        {"empty Int64List", [](ArgList* l) { l->append(QList<qint64>{}); }, "12 00 00 00 00"},
        {"Int64List", [](ArgList* l) { l->append(QList<qint64>{1}); }, "12 01 00 00 00 01 00 00 00 00 00 00 00"},
        {"empty nested list", [](ArgList* l) { l->append(ArgList()); }, "16 00 00 00 00"},
        {"ByteArray", [](ArgList* l) { l->append(QByteArray("\x01\xFF", 2)); }, "18 02 00 00 00 01 FF"},
        {"empty QString", [](ArgList* l) { l->append(QString("")); }, "1A 00 00 00 00"},
        {"null QString", [](ArgList* l) { l->append(QString()); }, "1A 00 00 00 00"},
        {"e-acute is two UTF-8 bytes", [](ArgList* l) { l->append(QString(QChar(0xE9))); }, "1A 02 00 00 00 C3 A9"},
        {"empty QStringList", [](ArgList* l) { l->append(QStringList()); }, "1B 00 00 00 00"},
        {"QStringList of empty and x", [](ArgList* l) { l->append(QStringList{QString(""), QString("x")}); },
         "1B 02 00 00 00 00 00 00 00 01 00 00 00 78"},
        {"QSize 3x4", [](ArgList* l) { l->append(QSize(3, 4)); }, "1E 03 00 00 00 04 00 00 00"},
        {"int7, abc, true", [](ArgList* l) { l->append(qint32(7)); l->append(QString("abc")); l->append(true); },
         "06 07 00 00 00 1A 03 00 00 00 61 62 63 01 01"},
        {"list appended to itself", [](ArgList* l) { l->append(qint8(5)); l->append(*l); },
         "02 05 16 02 00 00 00 02 05"},
    };
    // Each row builds a new list, so no row's bytes leak into the next.
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        ArgList list;
        c.build(&list);
        EXPECT_EQ(list.toByteArray(), hex(c.bytes));
        // Whatever the writer produces, the reader accepts with the same values.
        ArgList read;
        // The round trip compares size and toString, not bytes, so it checks the values as read
        // and not just their re-encoding.
        ASSERT_TRUE(ArgList::fromByteArray(list.toByteArray(), &read));
        EXPECT_EQ(read.size(), list.size());
        EXPECT_EQ(read.toString(), list.toString());
    }
}

TEST(ArgListWrite, EmptyListHasNoValuesAndNoBytes)
{
    ArgList list;
    EXPECT_EQ(list.size(), 0);
    // An empty list writes nothing at all, not even a count.
    EXPECT_TRUE(list.toByteArray().isEmpty());
}

TEST(ArgListWrite, OffsetsIndexEachValue)
{
    ArgList list;
    list.append(qint32(7));
    list.append(QString("abc"));
    list.append(true);
    ASSERT_EQ(list.size(), 3);
    qint32 i = 0;
    QString s;
    bool b = false;
    // Each getter takes a value index, not a byte offset, and fails on an index whose stored type
    // differs.
    EXPECT_TRUE(list.getInt32(0, &i));
    EXPECT_TRUE(list.getString(1, &s));
    EXPECT_TRUE(list.getBool(2, &b));
    EXPECT_EQ(i, 7);
    EXPECT_EQ(s, "abc");
    EXPECT_TRUE(b);
}

TEST(ArgListWrite, SelfAppendKeepsTheListAsItWas)
{
    ArgList list;
    list.append(qint8(5));
    // The nested entry holds the list as it was before the call, with one qint8 and not itself, so
    // the result is finite and has exactly two values.
    list.append(list);
    ASSERT_EQ(list.size(), 2);
    ArgList nested;
    ASSERT_TRUE(list.getArgList(1, &nested));
    ASSERT_EQ(nested.size(), 1);
    qint8 v = 0;
    EXPECT_TRUE(nested.getInt8(0, &v));
    EXPECT_EQ(v, 5);
}

TEST(ArgListWrite, CopiesAreIndependent)
{
    ArgList a;
    a.append(qint32(1));
    // After a copy, appending to b must leave a with its single value and its original bytes.
    ArgList b = a;
    b.append(qint32(2));
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(b.size(), 2);
    EXPECT_EQ(a.toByteArray(), hex("06 01 00 00 00"));
}

} // namespace
