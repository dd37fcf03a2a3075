/*
 * Checks the datagram format helpers and the log rate limiter. A client datagram is built and read
 * back byte for byte. The readers accept a longer argument list but refuse empty, truncated,
 * mistyped or garbage input. The limiter lets one record through per interval and counts the ones
 * it held back.
 */
#include "impl/LogRateLimiter.h"
#include "impl/UdpAudioDatagram.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {

namespace format = udp_datagram_processor_impl::udp_audio_datagram;

// Four bytes holding the value least significant byte first, the form the expected datagram uses
// for each length.
QByteArray littleEndian32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

TEST(UdpAudioDatagramTest, ClientDatagramIsTwoTaggedByteArrays)
{
    const QByteArray hash(16, '\x11');
    const QByteArray ciphertext("0123456789abcdefXYZ");
    // Each array is a one-byte tag of 24, its length in four little-endian bytes, then its bytes:
    // 1+4+16 bytes for the hash, then 1+4+19 for the ciphertext.
    const QByteArray expected = QByteArray(1, char(24)) + littleEndian32(16) + hash + QByteArray(1, char(24))
                              + littleEndian32(qint32(ciphertext.size())) + ciphertext;
    EXPECT_EQ(format::clientDatagram(hash, ciphertext), expected);

    QByteArray readHash;
    QByteArray readCiphertext;
    ASSERT_TRUE(format::readClientDatagram(expected, &readHash, &readCiphertext));
    EXPECT_EQ(readHash, hash);
    EXPECT_EQ(readCiphertext, ciphertext);
}

TEST(UdpAudioDatagramTest, ReadersTakeTheFirstTwoByteArraysAndRefuseAnythingElse)
{
    ArgList longer;
    longer.append(QByteArray("id"));
    longer.append(QByteArray("message"));
    longer.append(qint32(7));
    QByteArray first;
    QByteArray second;
    ASSERT_TRUE(format::readSessionMessage(longer.toByteArray(), &first, &second));
    EXPECT_EQ(first, "id");
    EXPECT_EQ(second, "message");

    ArgList oneValue;
    oneValue.append(QByteArray("id"));
    ArgList wrongType;
    wrongType.append(QByteArray("id"));
    wrongType.append(QString("message"));
    const QByteArray valid = format::sessionMessage("id", "message");
    // Both readers must refuse each of these: empty input, a lone tag byte, a valid message
    // missing its last byte, a single array, a string where an array must be, and fifty 0xff
    // bytes.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("\x18"), valid.left(valid.size() - 1),
                                    oneValue.toByteArray(), wrongType.toByteArray(), QByteArray(50, '\xff')}) {
        EXPECT_FALSE(format::readClientDatagram(bytes, &first, &second)) << bytes.toHex().constData();
        EXPECT_FALSE(format::readSessionMessage(bytes, &first, &second)) << bytes.toHex().constData();
    }
}

TEST(LogRateLimiterTest, OneRecordPerIntervalCountingTheOnesHeldBack)
{
    udp_datagram_processor_impl::LogRateLimiter limiter(1000);
    qint64 suppressed = -1;
    EXPECT_TRUE(limiter.tryAcquire(5000, &suppressed));
    EXPECT_EQ(suppressed, 0);
    // 5000 and 5999 are both within 1000 of the record passed at 5000, so both are held back. 6000
    // is a full interval later, so it passes and reports those two.
    EXPECT_FALSE(limiter.tryAcquire(5000, &suppressed));
    EXPECT_FALSE(limiter.tryAcquire(5999, &suppressed));
    EXPECT_TRUE(limiter.tryAcquire(6000, &suppressed));
    EXPECT_EQ(suppressed, 2);
    EXPECT_TRUE(limiter.tryAcquire(9000, &suppressed));
    EXPECT_EQ(suppressed, 0);
}

TEST(LogRateLimiterTest, TheFirstRecordPassesAtAnyTime)
{
    udp_datagram_processor_impl::LogRateLimiter limiter(1000);
    qint64 suppressed = -1;
    EXPECT_TRUE(limiter.tryAcquire(0, &suppressed));
}

} // namespace
