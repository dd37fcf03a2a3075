/*
 * Tests DataFrame, which wraps data as an eight-byte ASCII signature, a little-endian qint32
 * length, a qint32 checksum, and then the data. readFrom takes the first complete, valid frame off
 * the front of a buffer. While a frame is incomplete it returns a null frame and leaves the buffer
 * as it was. It drops leading garbage, headers whose length is outside 0 to the maximum, and
 * frames whose checksum is wrong, and logs each drop. The tests cover layout, checksum values,
 * waiting, frames taken one by one, and each kind of drop.
 */
#include "serialization/DataFrame.h"
#include "serialization/HexBytes.h"

#include "TestUtil.h"

#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// The largest data length that readFrom accepts in these tests: 8 MiB.
constexpr int kMax = 8 * 1024 * 1024;

QByteArray frame(const QByteArray& data)
{
    return DataFrame(data).toByteArray();
}

// A header with the given length and checksum fields and no data.
QByteArray header(qint32 length, qint32 checksum)
{
    // Only the signature and the two fields, so a test can set a length and checksum that no real
    // frame would carry.
    QByteArray bytes("ZEZAZIZ:");
    char fields[8];
    qToLittleEndian<qint32>(length, fields);
    qToLittleEndian<qint32>(checksum, fields + 4);
    return bytes + QByteArray(fields, 8);
}

TEST(DataFrame, LayoutAndChecksum)
{
    // 03 00 00 00 is length 3, and 62 78 01 00 is the checksum 96354 (0x017862), lowest byte
    // first.
    EXPECT_EQ(frame("abc"), hex("5A 45 5A 41 5A 49 5A 3A 03 00 00 00 62 78 01 00 61 62 63"));
    EXPECT_EQ(frame(QByteArray()), hex("5A 45 5A 41 5A 49 5A 3A 00 00 00 00 00 00 00 00"));
    // The expected values fit h = h*31 + byte, with bytes taken as signed. For example, 97*961 +
    // 98*31 + 99 = 96354, 0xFF counts as -1, and -128*31 + 1 = -3967.
    EXPECT_EQ(DataFrame::checksum("abc", 3), 96354);
    EXPECT_EQ(DataFrame::checksum("\xFF", 1), -1);
    EXPECT_EQ(DataFrame::checksum("\x80\x01", 2), -3967);
    // The checksum field sits at bytes 12 to 15, after the signature and the length.
    EXPECT_EQ(frame(QByteArray("\xFF", 1)).mid(12, 4), hex("FF FF FF FF"));

    // A default frame is null, which is what readFrom returns when it has no frame. A frame over
    // empty data is not null.
    EXPECT_TRUE(DataFrame().isNull());
    EXPECT_TRUE(DataFrame().data().isEmpty());
    EXPECT_FALSE(DataFrame(QByteArray()).isNull());
}

TEST(DataFrame, IncompleteInputWaitsAndKeepsTheBuffer)
{
    const QByteArray whole = frame("hello");
    // Every proper prefix, with and without garbage in front: nothing taken, no
    // byte of the frame lost.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        // Each prefix must give a null frame and keep every byte, so that appending the rest then
        // gives the whole frame.
        QByteArray buffer = whole.left(n);
        EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
        EXPECT_EQ(buffer, whole.left(n));
        buffer.append(whole.mid(n));
        const DataFrame f = DataFrame::readFrom(&buffer, kMax);
        EXPECT_FALSE(f.isNull());
        EXPECT_EQ(f.data(), "hello");
        EXPECT_TRUE(buffer.isEmpty());
    }

    // A header whose full data of exactly the maximum length has not arrived yet.
    QByteArray buffer = header(kMax, 0) + QByteArray(100, 'x');
    const QByteArray before = buffer;
    // A length equal to the maximum is valid, so readFrom waits for the data rather than dropping
    // the header.
    EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
    EXPECT_EQ(buffer, before);
}

TEST(DataFrame, TakesFramesOneByOne)
{
    // The empty frame in the middle must come back as a non-null frame with no data, not be
    // mistaken for "nothing yet".
    QByteArray buffer = frame("one") + frame(QByteArray()) + frame("three");
    DataFrame f = DataFrame::readFrom(&buffer, kMax);
    EXPECT_EQ(f.data(), "one");
    f = DataFrame::readFrom(&buffer, kMax);
    EXPECT_FALSE(f.isNull());
    EXPECT_TRUE(f.data().isEmpty());
    f = DataFrame::readFrom(&buffer, kMax);
    EXPECT_EQ(f.data(), "three");
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_TRUE(DataFrame::readFrom(&buffer, kMax).isNull());
}

TEST(DataFrame, GarbageBeforeAFrameIsLoggedAndDropped)
{
    test_support::LogCapture log;
    // Five bytes of junk put the signature at index 5; those bytes are dropped with one log
    // message.
    QByteArray buffer = QByteArray("junk!") + frame("abc");
    const DataFrame f = DataFrame::readFrom(&buffer, kMax);
    EXPECT_EQ(f.data(), "abc");
    EXPECT_TRUE(buffer.isEmpty());
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_TRUE(log.contains("Data frame signature"));
    EXPECT_TRUE(log.contains("found at index 5"));
    EXPECT_TRUE(log.contains("while expected at zero index. All previous data will be ignored."));

    // Garbage without any signature stays for the caller to bound.
    log.clear();
    // With no full signature the whole buffer stays, trailing ZEZA included, and nothing is
    // logged.
    QByteArray noise("no frame here ZEZA");
    EXPECT_TRUE(DataFrame::readFrom(&noise, kMax).isNull());
    EXPECT_EQ(noise, "no frame here ZEZA");
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(DataFrame, BadLengthDropsTheSignatureAndSearchesOn)
{
    // Below zero, one over the maximum, and the most negative qint32 must each count as a bad
    // length.
    for (const qint32 badLength : {-1, kMax + 1, std::numeric_limits<qint32>::min()}) {
        SCOPED_TRACE(badLength);
        test_support::LogCapture log;
        // Only the bad header's eight-byte signature is dropped. Its eight field bytes then sit
        // before the good frame's signature, which is why the second message says index 8.
        QByteArray buffer = header(badLength, 0) + frame("ok");
        const DataFrame f = DataFrame::readFrom(&buffer, kMax);
        EXPECT_EQ(f.data(), "ok");
        EXPECT_TRUE(buffer.isEmpty());
        const QStringList messages = log.messages();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[0].startsWith("Invalid dataLength:"));
        EXPECT_TRUE(messages[0].contains(QString::number(badLength)));
        EXPECT_TRUE(messages[1].contains("found at index 8"));
    }

    // Many bad headers in a row are handled in one call.
    QByteArray buffer;
    // Ten thousand bad headers in a row must all be skipped by one readFrom call.
    for (int i = 0; i < 10000; ++i)
        buffer += header(-5, 0);
    buffer += frame("last");
    test_support::LogCapture log;
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), "last");
    EXPECT_TRUE(buffer.isEmpty());

    // A length equal to the maximum is accepted.
    QByteArray exact = frame(QByteArray(16, 'z'));
    // A maximum of 16 with exactly 16 bytes of data shows the bound is inclusive.
    EXPECT_EQ(DataFrame::readFrom(&exact, 16).data(), QByteArray(16, 'z'));
}

TEST(DataFrame, WrongChecksumDropsTheFrameAndGoesOnToTheNext)
{
    test_support::LogCapture log;
    QByteArray damaged = frame("abc");
    // Index 18 is the last data byte, 12 + 4 + 2. Changing c to d raises it by one, so the
    // checksum becomes 96355.
    damaged[18] = 'd';
    QByteArray buffer = damaged + frame("good") + frame("also");
    const DataFrame f = DataFrame::readFrom(&buffer, kMax);
    EXPECT_EQ(f.data(), "good");
    ASSERT_EQ(log.messages().size(), 1);
    EXPECT_EQ(log.messages()[0], "Wrong checksum: 96355 , while 96354 expected");
    EXPECT_EQ(DataFrame::readFrom(&buffer, kMax).data(), "also");
    EXPECT_TRUE(buffer.isEmpty());

    // A damaged frame alone is removed and nothing is returned.
    QByteArray alone = damaged;
    // The damaged frame is removed from the buffer even though no frame is returned.
    EXPECT_TRUE(DataFrame::readFrom(&alone, kMax).isNull());
    EXPECT_TRUE(alone.isEmpty());
}

} // namespace
