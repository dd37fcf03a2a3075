/*
 * Tests ArgReader, which walks an ArgList from index 0 with one typed read per value, returning
 * that value and moving on. A reader can be built from a list pointer, a list reference, a
 * temporary list, or bytes parsed into a list. The first failure sets an error text that names the
 * type and the index. Failures include a wrong type, reading past the end, or bytes that do not
 * parse. From then on every read returns that type's default and hasNext is false. The helpers
 * write one value of each readable type and read them back in the same order.
 */
#include "serialization/ArgReader.h"

#include <gtest/gtest.h>

namespace {

// The order here must match the read order in readEveryValue, since each read accepts only its own
// type at the current index.
ArgList everyReadableValue()
{
    ArgList list;
    list.append(true);
    list.append(qint8(-8));
    list.append(qint16(-16));
    list.append(quint16(16));
    list.append(qint32(-32));
    list.append(quint32(32));
    list.append(qint64(-64));
    list.append(QList<qint16>{1, 2});
    list.append(QList<qint64>{3, 4});
    list.append(QByteArray("b"));
    list.append(QString("s"));
    list.append(QSize(3, 4));
    return list;
}

void readEveryValue(ArgReader* reader)
{
    EXPECT_EQ(reader->readBool(), true);
    EXPECT_EQ(reader->readInt8(), -8);
    EXPECT_EQ(reader->readInt16(), -16);
    EXPECT_EQ(reader->readUInt16(), 16);
    EXPECT_EQ(reader->readInt32(), -32);
    EXPECT_EQ(reader->readUInt32(), 32u);
    EXPECT_EQ(reader->readInt64(), -64);
    EXPECT_EQ(reader->readInt16List(), (QList<qint16>{1, 2}));
    EXPECT_EQ(reader->readInt64List(), (QList<qint64>{3, 4}));
    EXPECT_EQ(reader->readByteArray(), "b");
    EXPECT_EQ(reader->readString(), "s");
    EXPECT_EQ(reader->readSize(), QSize(3, 4));
    EXPECT_FALSE(reader->hasError()) << reader->errorText().toStdString();
    EXPECT_FALSE(reader->hasNext());
}

// Results are ignored; once one read fails, the remaining calls only return defaults and keep the
// first error.
void readEveryValueAllowingFailure(ArgReader* reader)
{
    reader->readBool();
    reader->readInt8();
    reader->readInt16();
    reader->readUInt16();
    reader->readInt32();
    reader->readUInt32();
    reader->readInt64();
    reader->readInt16List();
    reader->readInt64List();
    reader->readByteArray();
    reader->readString();
    reader->readSize();
}

TEST(ArgReader, ReadsEveryTypeInOrderFromPointerReferenceTemporaryAndBytes)
{
    const ArgList list = everyReadableValue();
    {
        // Each block builds a new reader over the same values, so every way of constructing one is
        // checked from index 0.
        ArgReader reader(&list);
        readEveryValue(&reader);
    }
    {
        ArgReader reader(list);
        readEveryValue(&reader);
    }
    {
        // The reads run after the temporary list's statement has ended, and all values must still
        // come back.
        ArgReader reader(everyReadableValue());
        readEveryValue(&reader);
    }
    {
        ArgReader reader(list.toByteArray());
        readEveryValue(&reader);
    }
}

struct FailingRead {
    const char* typeName;
    std::function<bool(ArgReader*)> readReturnsDefault;
};

TEST(ArgReader, EachFailedReadNamesItsTypeAndReturnsItsDefault)
{
    const std::vector<FailingRead> reads = {
        {"bool", [](ArgReader* r) { return r->readBool() == false; }},
        {"qint8", [](ArgReader* r) { return r->readInt8() == 0; }},
        {"qint16", [](ArgReader* r) { return r->readInt16() == 0; }},
        {"quint16", [](ArgReader* r) { return r->readUInt16() == 0; }},
        {"qint32", [](ArgReader* r) { return r->readInt32() == 0; }},
        {"quint32", [](ArgReader* r) { return r->readUInt32() == 0; }},
        {"qint64", [](ArgReader* r) { return r->readInt64() == 0; }},
        {"QList<qint16>", [](ArgReader* r) { return r->readInt16List().isEmpty(); }},
        {"QList<qint64>", [](ArgReader* r) { return r->readInt64List().isEmpty(); }},
        {"QByteArray", [](ArgReader* r) { return r->readByteArray().isEmpty(); }},
        {"QString", [](ArgReader* r) { return r->readString().isNull(); }},
        {"QSize", [](ArgReader* r) { return r->readSize() == QSize(-1, -1); }},
    };
    ArgList list;
    list.append(2.5); // a Double that none of the reads accepts
    for (const FailingRead& read : reads) {
        SCOPED_TRACE(read.typeName);
        // The empty list fails a read past the end, and the Double fails a type mismatch. Both
        // must give the same default and the same message at index 0.
        ArgReader empty(ArgList{});
        EXPECT_TRUE(read.readReturnsDefault(&empty));
        EXPECT_EQ(empty.errorText(), QString("Cannot read %1 by index 0").arg(read.typeName));

        ArgReader mismatch(&list);
        EXPECT_TRUE(read.readReturnsDefault(&mismatch));
        EXPECT_EQ(mismatch.errorText(), QString("Cannot read %1 by index 0").arg(read.typeName));
    }
}

TEST(ArgReader, FirstErrorStaysAndStopsAllReads)
{
    ArgList list;
    list.append(qint16(1));
    list.append(qint32(2));
    list.append(qint64(3));
    ArgReader reader(&list);
    // The Int16 at index 0 is not read as qint32. After that hasNext is false, even though three
    // values remain.
    EXPECT_EQ(reader.readInt32(), 0); // no widening of an Int16
    EXPECT_TRUE(reader.hasError());
    EXPECT_FALSE(reader.hasNext());
    EXPECT_EQ(reader.readInt16(), 0); // would succeed, but the reader has failed
    // The text still names the first failed read, not the later readInt16.
    EXPECT_EQ(reader.errorText(), "Cannot read qint32 by index 0");
}

TEST(ArgReader, ReadingPastTheEndFailsWithTheIndex)
{
    ArgList list;
    list.append(qint64(1));
    list.append(qint64(2));
    list.append(qint64(3));
    ArgReader reader(&list);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(reader.hasNext());
        EXPECT_EQ(reader.readInt64(), i + 1);
    }
    EXPECT_FALSE(reader.hasNext());
    EXPECT_FALSE(reader.hasError());
    EXPECT_EQ(reader.readInt64(), 0);
    // The message names the index of the attempted read, 3, which is one past the last value.
    EXPECT_EQ(reader.errorText(), "Cannot read qint64 by index 3");
}

TEST(ArgReader, FromBytes)
{
    // Braces make this an object; with parentheses the line would declare a function.
    ArgReader empty{QByteArray()};
    EXPECT_FALSE(empty.hasError());
    EXPECT_FALSE(empty.hasNext());

    // The single byte 01 is a Bool tag with no payload, so parsing fails in the constructor,
    // before any read.
    ArgReader broken(QByteArray::fromHex("01"));
    EXPECT_TRUE(broken.hasError());
    EXPECT_EQ(broken.errorText(), "Cannot create ArgList from QByteArray");
    EXPECT_EQ(broken.readBool(), false);
    EXPECT_EQ(broken.errorText(), "Cannot create ArgList from QByteArray");
}

TEST(ArgReader, EveryProperPrefixOfTheBytesFailsCleanly)
{
    const QByteArray bytes = everyReadableValue().toByteArray();
    // Unlike the map test, this starts at 0: empty bytes give an empty list without error, but the
    // first readBool then fails past the end.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        ArgReader reader(bytes.left(n));
        // Either the bytes are no list at all, or a value is missing at the end.
        readEveryValueAllowingFailure(&reader);
        EXPECT_TRUE(reader.hasError()) << "prefix " << n;
        EXPECT_FALSE(reader.hasNext());
    }
}

TEST(ArgReader, Text)
{
    ArgList list;
    list.append(qint32(7));
    ArgReader reader(&list);
    // The text shows the wrapped list, the next index and the error text, which is empty before
    // any failure.
    EXPECT_EQ(reader.toString(), "ArgReader[m_args=ArgList[Int32:7], m_nextIndex=0, m_errorText=]");
    reader.readInt32();
    // Index 1 is past the end, so this read fails and the text gains its message.
    reader.readString();
    EXPECT_EQ(reader.toString(),
              "ArgReader[m_args=ArgList[Int32:7], m_nextIndex=1, m_errorText=Cannot read QString by index 1]");
}

} // namespace
