/*
 * Pins the byte layout of network messages and checks how the factory decodes them and how it
 * fails, using golden bytes, qCompress output and captured log lines. Plain messages are the
 * type's two bytes followed by the serialized argument list. Compressed messages are a mark, then
 * the type, then qCompress of the arguments, so they carry a big-endian announced length ahead of
 * the zlib stream. The helpers build frames in these forms, and they can forge that announced
 * length. Each test compares encoded bytes, decoded values, or the exact sequence of log lines
 * that LogCapture collects while decoding.
 */
#include "NetworkMessage.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"

#include "TestUtil.h"
#include "serialization/ArgList.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <memory>

using namespace client_server_protocol;

namespace {

// Takes ownership of the factory's raw pointer; the result is empty whenever the factory refuses
// the bytes.
std::unique_ptr<NetworkMessage> decodeMessage(const QByteArray& bytes)
{
    return std::unique_ptr<NetworkMessage>(NetworkMessage::createFromByteArray(bytes));
}

// A ServerErrorEvent whose argument bytes are exactly argsSize long.
ServerErrorEvent errorEventWithArgsSize(int argsSize)
{
    // The string adds five bytes of overhead to its characters, so 256 gives 251 characters; the
    // size assertion in CompressionStartsAbove256ArgumentBytes confirms this.
    return ServerErrorEvent(QString(argsSize - 5, QLatin1Char('e')));
}

// qCompress form with a forged length in front of a valid zlib stream.
QByteArray withAnnouncedLength(QByteArray compressed, quint32 length)
{
    // qCompress stores the uncompressed length big-endian in its first four bytes, so overwriting
    // them leaves the zlib stream intact. The parameter is taken by value, so the caller's array
    // is untouched.
    qToBigEndian(length, compressed.data());
    return compressed;
}

} // namespace

TEST(MessageByteLayoutTest, PingRequestGoldenBytes)
{
    const PingRequest ping(5, 1000, 20);
    // Expected bytes for PingRequest(5, 1000, 20): the type comes first, then one encoded value
    // per field.
    const QByteArray golden = QByteArray::fromHex("03000605000000" "08e803000000000000" "041400");
    EXPECT_EQ(ping.toByteArray(false), golden);
    // The arguments are far below the compression threshold, so both flags must give the same
    // bytes.
    EXPECT_EQ(ping.toByteArray(true), golden);
    const auto read = decodeMessage(golden);
    ASSERT_TRUE(read);
    const auto* readPing = dynamic_cast<const PingRequest*>(read.get());
    ASSERT_NE(readPing, nullptr);
    EXPECT_FALSE(readPing->isNull());
    EXPECT_EQ(readPing->requestId(), 5);
    EXPECT_EQ(readPing->clientTimestampUtcInMillis(), 1000);
    EXPECT_EQ(readPing->previousRoundTripTimeInMillis(), 20);
}

TEST(MessageByteLayoutTest, MessageWithoutValuesIsItsTypeAlone)
{
    // With no arguments the whole message is just the two type bytes.
    EXPECT_EQ(DataSyncRequiredEvent().toByteArray(true), QByteArray::fromHex("4500"));
    const auto read = decodeMessage(QByteArray::fromHex("4500"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->type(), NetworkMessageType::DataSyncRequiredEvent);
    EXPECT_FALSE(read->isNull());
}

TEST(MessageByteLayoutTest, CompressionStartsAbove256ArgumentBytes)
{
    const ServerErrorEvent at256 = errorEventWithArgsSize(256);
    ASSERT_EQ(at256.toArgs().toByteArray().size(), 256);
    const QByteArray plain = at256.toByteArray(true);
    EXPECT_EQ(plain.left(2), QByteArray::fromHex("4600"));
    // 2 type bytes plus 256 argument bytes, still plain at exactly 256.
    EXPECT_EQ(plain.size(), 258);

    const ServerErrorEvent at257 = errorEventWithArgsSize(257);
    const QByteArray compressed = at257.toByteArray(true);
    // At 257 the output starts with the mark, the type, and qCompress's announced length 257,
    // which is 0x00000101.
    EXPECT_EQ(compressed.left(8), QByteArray::fromHex("007f4600" "00000101"));
    EXPECT_EQ(compressed.mid(8, 2), QByteArray::fromHex("789c"));
    // The uncompressed form is 2 type bytes plus 257 argument bytes, which is 259.
    EXPECT_EQ(at257.toByteArray(false).size(), 259);

    const auto read = decodeMessage(compressed);
    ASSERT_TRUE(read);
    // The decoded message re-serializes to the same plain bytes, so inflation restored every
    // argument.
    EXPECT_EQ(read->toByteArray(false), at257.toByteArray(false));
}

// The compressed arguments are exactly qCompress's bytes, whatever their
// size and however often one thread compresses.
TEST(MessageByteLayoutTest, CompressedArgumentsAreQCompressBytes)
{
    // A second round catches any state carried between compressions on the same thread.
    for (int round = 0; round < 2; ++round) {
        for (const int size : {257, 300, 4000, 70000, 1 << 20}) {
            const ServerErrorEvent event = errorEventWithArgsSize(size);
            const QByteArray args = event.toArgs().toByteArray();
            EXPECT_EQ(event.toByteArray(true), QByteArray::fromHex("007f4600") + qCompress(args)) << size;
        }
    }
}

// The compressed form of empty arguments is the zero length with no stream
// after it; it reads as an empty list like any other compressed arguments.
TEST(MessageByteLayoutTest, CompressedEmptyArgumentsReadAsAnEmptyList)
{
    // Establishes that qCompress of nothing yields only the zero length, which is the frame
    // decoded next.
    ASSERT_EQ(qCompress(QByteArray()), QByteArray::fromHex("00000000"));
    test_support::LogCapture log;
    const auto read = decodeMessage(QByteArray::fromHex("007f4500" "00000000"));
    ASSERT_TRUE(read) << log.messages().join('|').toStdString();
    EXPECT_EQ(read->type(), NetworkMessageType::DataSyncRequiredEvent);
    EXPECT_TRUE(log.messages().isEmpty());
    // The same empty compressed arguments are refused for PingRequest, whose class needs values.
    EXPECT_FALSE(decodeMessage(QByteArray::fromHex("007f0300" "00000000")));
    // An announced length of 1 with no stream behind it is refused.
    EXPECT_FALSE(decodeMessage(QByteArray::fromHex("007f4500" "00000001")));
}

TEST(MessageByteLayoutTest, MediaTypesAreNeverCompressedButReadCompressed)
{
    // The frame is large enough to be compressed if its type allowed it.
    const TransmitAudioFrameCommand audio(QByteArray(4000, 'a'));
    const QByteArray bytes = audio.toByteArray(true);
    EXPECT_EQ(bytes.left(2), QByteArray::fromHex("a100"));
    // 2 type bytes, 5 bytes of value overhead and the 4000 frame bytes.
    EXPECT_EQ(bytes.size(), 2 + 5 + 4000);

    // A hand-built compressed frame checks that the reader still inflates media types.
    const QByteArray forcedCompressed = QByteArray::fromHex("007fa100") + qCompress(audio.toArgs().toByteArray());
    const auto read = decodeMessage(forcedCompressed);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toByteArray(false), bytes);
}

// One row per failure the factory reports, with every line it logs in order.
TEST(MessageByteLayoutTest, FactoryFailureTable)
{
    // An empty ArgList serializes to nothing, so this stream inflates to exactly 300 bytes; its
    // content never gets parsed.
    const QByteArray validStream = qCompress(ArgList().toByteArray() + QByteArray(300, 'x'));
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    // Rows cover the header cut short, bad types, malformed plain arguments, arguments the class
    // rejects, and every compressed-stream failure. For "inflates beyond its length", an announced
    // 100 with a real 300 gives zlib's buffer error. For "inflates short of its length", an
    // announced 400 gives the size-mismatch line instead.
    const Case cases[] = {
        {"empty", QByteArray(), {"Cannot read quint16 from serializedNetworkMessage"}},
        {"one byte", QByteArray::fromHex("03"), {"Cannot read quint16 from serializedNetworkMessage"}},
        {"mark alone", QByteArray::fromHex("007f"), {"Cannot read quint16 from serializedNetworkMessage"}},
        {"mark and one byte", QByteArray::fromHex("007f03"), {"Cannot read quint16 from serializedNetworkMessage"}},
        {"type zero", QByteArray::fromHex("0000"), {"Unexpected typeValue= 0"}},
        {"no such type", QByteArray::fromHex("0500ffff"), {"Unexpected value: 5", "Unexpected typeValue= 5"}},
        {"above the last type", QByteArray::fromHex("7d01"), {"Unexpected value: 381", "Unexpected typeValue= 381"}},
        {"mark as type", QByteArray::fromHex("007f007f"), {"NetworkMessageWithCompressedArgsDataMark is unexpected"}},
        {"stray byte", QByteArray::fromHex("0300" "0605000000" "06"), {"Cannot create args"}},
        {"type alone", QByteArray::fromHex("0300"),
         {"Wrong args: \"ArgList[]\"", "Cannot create PingRequest from QByteArray"}},
        {"compressed length cut", QByteArray::fromHex("007f030000"), {"Compressed args too short: 1"}},
        {"does not inflate", QByteArray::fromHex("007f0300" "00000010" "0102030405"),
         {"Cannot uncompress args, zlib status: -3"}},
        {"inflates beyond its length", QByteArray::fromHex("007f0300") + withAnnouncedLength(validStream, 100),
         {"Cannot uncompress args, zlib status: -5"}},
        {"inflates short of its length", QByteArray::fromHex("007f0300") + withAnnouncedLength(validStream, 400),
         {"Uncompressed args size 300 differs from the announced 400"}},
    };
    for (const Case& c : cases) {
        test_support::LogCapture log;
        EXPECT_FALSE(decodeMessage(c.bytes)) << c.name;
        const QStringList messages = log.messages();
        // The number of lines must match exactly, so an extra or missing log line fails the row
        // even when every prefix matches.
        EXPECT_EQ(messages.size(), c.lines.size()) << c.name << ": " << messages.join('|').toStdString();
        // Lines are compared by prefix, because some messages append details after the fixed text.
        for (qsizetype i = 0; i < qMin(messages.size(), c.lines.size()); ++i)
            EXPECT_TRUE(messages.at(i).startsWith(c.lines.at(i)))
                << c.name << ": " << messages.at(i).toStdString() << " vs " << c.lines.at(i).toStdString();
    }
}

// A frame of 8 MiB could announce up to 4 GiB of arguments; the announced
// length is checked against the cap before anything is allocated for it.
TEST(MessageByteLayoutTest, HugeAnnouncedLengthIsRefusedWithoutAllocating)
{
    const QByteArray stream = qCompress(QByteArray(1000, 'z'));
    // One value just past the cap and the largest value a quint32 can hold; both must be refused
    // with the announced number in the log.
    for (const quint32 announced : {quint32(NetworkMessage::MaxUncompressedArgsSize + 1), 0xFFFFFFFFu}) {
        test_support::LogCapture log;
        EXPECT_FALSE(decodeMessage(QByteArray::fromHex("007f0300") + withAnnouncedLength(stream, announced)));
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Compressed args announce too many bytes: %1").arg(announced)});
    }
}

// What decoding takes is told by the first bytes alone, before anything is
// inflated: a compressed form's announced size, unless the bound refuses it
// unread; plain arguments as they are.
TEST(MessageByteLayoutTest, DecodingCostIsToldByTheHead)
{
    // The stream holds one byte but announces 5000000, so the cost must come from the
    // announcement, not from inflating.
    const QByteArray compressed = QByteArray::fromHex("007f0300") + withAnnouncedLength(qCompress("z"), 5000000);
    const qint64 size = 1000000;
    // Plain cost is size plus three times the argument bytes. For example, 1000000 + 3 × (1000000
    // − 2) = 3999994. Compressed cost uses the announced length in place of the argument bytes. An
    // announcement over maxArgsSize costs only size, because it is refused unread. A head too
    // short to tell gives −1.
    const struct {
        const char* name;
        QByteArray head;
        qint64 size;
        qint64 maxArgsSize;
        qint64 cost;
    } cases[] = {
        {"plain", QByteArray::fromHex("0300010203040506"), size, NetworkMessage::MaxUncompressedArgsSize,
         size + 3 * (size - 2)},
        {"compressed", compressed.left(NetworkMessage::DecodingCostHeadSize), size,
         NetworkMessage::MaxUncompressedArgsSize, size + 3 * 5000000},
        {"compressed beyond the bound", compressed.left(NetworkMessage::DecodingCostHeadSize), size, 4999999, size},
        {"short message, whole", QByteArray::fromHex("0300"), 2, NetworkMessage::MaxUncompressedArgsSize, 2},
        {"head too short", QByteArray::fromHex("007f03"), size, NetworkMessage::MaxUncompressedArgsSize, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkMessage::decodingCost(c.head, c.size, c.maxArgsSize), c.cost) << c.name;
}

// A few kilobytes of compressed arguments can inflate to a million tiny
// values; the "Wrong args:" line that refuses them stays small.
TEST(MessageByteLayoutTest, RefusalOfAValueFloodLogsABoundedLine)
{
    ArgList oneBool;
    oneBool.append(true);
    // A million one-value entries compress to a few kilobytes, yet inflate to a huge list.
    const QByteArray frame = QByteArray::fromHex("007f4600") + qCompress(oneBool.toByteArray().repeated(1000000));
    ASSERT_LT(frame.size(), 20000);
    test_support::LogCapture log;
    EXPECT_FALSE(decodeMessage(frame));
    const QStringList messages = log.messages();
    ASSERT_EQ(messages.size(), 2) << messages.join('|').left(300).toStdString();
    EXPECT_TRUE(messages.at(0).startsWith(QLatin1String("Wrong args: \"ArgList[Bool:true")));
    // The refusal line is capped well below the length it would reach if it listed every value.
    EXPECT_LT(messages.at(0).size(), 100000);
    EXPECT_EQ(messages.at(1), QStringLiteral("Cannot create ServerErrorEvent from QByteArray"));
}

TEST(MessageByteLayoutTest, UnknownTypeArgumentsAreNotLookedAt)
{
    test_support::LogCapture log;
    // A nonexistent type followed by 50 bytes must log the same two lines as the "no such type"
    // row, with nothing from its arguments.
    EXPECT_FALSE(decodeMessage(QByteArray::fromHex("0500") + QByteArray(50, '\xff')));
    EXPECT_EQ(log.messages().size(), 2);
}

TEST(MessageByteLayoutTest, WholeTrailingValuesAreLeftToTheClass)
{
    // A complete extra value after the ping's fields is accepted, unlike the single stray byte in
    // the failure table. The ping's own fields still read correctly.
    const auto read = decodeMessage(PingRequest(9, 1, 2).toByteArray(false) + QByteArray::fromHex("0601000000"));
    ASSERT_TRUE(read);
    EXPECT_EQ(static_cast<const PingRequest&>(*read).previousRoundTripTimeInMillis(), 2);
}

// Every prefix of a valid message is refused cleanly or read as a shorter
// message, never read past its end.
TEST(MessageByteLayoutTest, TruncationSweep)
{
    // 400 argument bytes are above the threshold, so the swept message is the compressed form.
    const QByteArray full = errorEventWithArgsSize(400).toByteArray(true);
    // Captures the many refusal lines so they stay out of the test output.
    test_support::LogCapture log;
    for (qsizetype length = 0; length < full.size(); ++length)
        EXPECT_FALSE(decodeMessage(full.left(length))) << length;
    EXPECT_TRUE(decodeMessage(full));
}
