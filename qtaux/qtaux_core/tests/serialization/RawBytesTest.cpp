/*
 * Tests RawBytesReader, which reads untagged little-endian integers from a QByteArray given by
 * pointer and moves a position forward. A read that needs more bytes than remain fails without
 * moving: it returns 0 or false and leaves its output unchanged. readAll takes whatever is left.
 * RawBytes appends the same untagged form.
 */
#include "serialization/RawBytes.h"
#include "serialization/RawBytesReader.h"

#include <gtest/gtest.h>

namespace {

TEST(RawBytesReader, EmptyArray)
{
    const QByteArray data;
    RawBytesReader reader(&data);
    EXPECT_EQ(reader.bytesAvailable(), 0);
    EXPECT_EQ(reader.readUInt16(), 0);
    EXPECT_EQ(reader.readInt64(), 0);
    qint64 v = 7;
    EXPECT_FALSE(reader.read(&v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(reader.readAll().isEmpty());
}

TEST(RawBytesReader, ShortReadKeepsThePosition)
{
    const QByteArray data = QByteArray::fromHex("01 02 03");
    RawBytesReader reader(&data);
    // 01 02 read lowest byte first is 0x0201 = 513.
    EXPECT_EQ(reader.readUInt16(), 513);
    EXPECT_EQ(reader.bytesAvailable(), 1);
    // Only one byte remains, so the two-byte read fails and the position stays put.
    EXPECT_EQ(reader.readUInt16(), 0);
    EXPECT_EQ(reader.bytesAvailable(), 1);
    qint16 s = 5;
    EXPECT_FALSE(reader.read(&s));
    EXPECT_EQ(s, 5);
    EXPECT_EQ(reader.readAll(), QByteArray::fromHex("03"));
    EXPECT_EQ(reader.bytesAvailable(), 0);
    EXPECT_TRUE(reader.readAll().isEmpty());
}

TEST(RawBytesReader, ReadsLittleEndianInOrder)
{
    // FE then seven FF bytes make qint64 -2, FF FF makes -1, 00 7F makes 0x7F00, and the last
    // eight bytes make 1.
    const QByteArray data = QByteArray::fromHex("FE FF FF FF FF FF FF FF FF FF 00 7F 01 00 00 00 00 00 00 00");
    RawBytesReader reader(&data);
    qint64 a = 0;
    qint16 b = 0;
    quint16 c = 0;
    EXPECT_TRUE(reader.read(&a));
    EXPECT_TRUE(reader.read(&b));
    EXPECT_TRUE(reader.read(&c));
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 0x7F00);
    EXPECT_EQ(reader.readInt64(), 1);
    EXPECT_EQ(reader.bytesAvailable(), 0);
}

TEST(RawBytes, AppendsLittleEndianWithoutTags)
{
    QByteArray bytes;
    RawBytes::appendInt16(&bytes, 0x7F00);
    RawBytes::appendInt64(&bytes, 1);
    RawBytes::appendInt8(&bytes, -1);
    // The bytes go in as they are, with no length or tag before them.
    RawBytes::appendByteArray(&bytes, QByteArray("ab"));
    RawBytes::appendInt16(&bytes, -2);
    EXPECT_EQ(bytes, QByteArray::fromHex("00 7F 01 00 00 00 00 00 00 00 FF 61 62 FE FF"));
}

} // namespace
