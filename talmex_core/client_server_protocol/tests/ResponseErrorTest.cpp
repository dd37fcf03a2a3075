/*
 * Checks how ResponseError turns into bytes and back, how ResponseErrorCode maps numbers to codes
 * and names, that Request::nextRequestId hands out distinct ids across threads, and the size and
 * value of userSessionIdHash. Where a read or a fallback should leave log records, a
 * test_support::LogCapture is created first. The capture only sees records made while it exists.
 */
#include "NetworkMessage.h"
#include "ResponseError.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

using client_server_protocol::Request;
using client_server_protocol::ResponseError;
using client_server_protocol::ResponseErrorCode;

// A NoError value writes no bytes even when given text, so its text never travels. Reading empty
// bytes gives NoError with empty text and no log record: an empty input is a normal success, not a
// refusal.
TEST(ResponseErrorTest, NoErrorHasNoBytesAndLosesItsText)
{
    EXPECT_TRUE(ResponseError().toByteArray().isEmpty());
    EXPECT_TRUE(ResponseError(ResponseErrorCode::NoError, QStringLiteral("kept?")).toByteArray().isEmpty());
    // The capture starts after the writes, so the empty-log check covers only the read.
    test_support::LogCapture log;
    const ResponseError read = ResponseError::fromByteArray(QByteArray());
    EXPECT_EQ(read.errorCode(), ResponseErrorCode::NoError);
    EXPECT_TRUE(read.errorText().isEmpty());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST(ResponseErrorTest, TextErrorBytesAndRoundTrip)
{
    const ResponseError error(QStringLiteral("x"));
    EXPECT_EQ(error.errorCode(), ResponseErrorCode::CommonError);
    // The expected hex pins the exact written form, so any change in how a text error is laid out
    // fails here.
    EXPECT_EQ(error.toByteArray(), QByteArray::fromHex("02011a0100000078"));
    EXPECT_EQ(ResponseError::fromByteArray(error.toByteArray()), error);
    const ResponseError server(ResponseErrorCode::ServerError, QStringLiteral("disk full"));
    EXPECT_EQ(ResponseError::fromByteArray(server.toByteArray()), server);
}

// Nothing that cannot be read may turn into a success.
TEST(ResponseErrorTest, UnreadableBytesGiveCommonErrorWithEmptyText)
{
    struct Case {
        const char* hex;
        const char* logLine;
    };
    // Each row pairs an unreadable input with a fragment of the record its refusal must log.
    const Case cases[] = {
        {"02071a00000000", "Unexpected value: 7"},
        {"1a00000000", "Wrong args; it="},
        {"ff", "Invalid serializedResponseError"},
        {"0201", "Wrong args; it="},
    };
    for (const Case& c : cases) {
        // A fresh capture for each row keeps one row's records out of the next row's check.
        test_support::LogCapture log;
        const ResponseError read = ResponseError::fromByteArray(QByteArray::fromHex(c.hex));
        EXPECT_EQ(read.errorCode(), ResponseErrorCode::CommonError) << c.hex;
        EXPECT_TRUE(read.errorText().isEmpty()) << c.hex;
        EXPECT_TRUE(log.contains(QLatin1String(c.logLine))) << c.hex << " " << log.messages().join('|').toStdString();
    }
}

TEST(ResponseErrorTest, ValuesAfterTheTextAreIgnored)
{
    QByteArray bytes = ResponseError(QStringLiteral("late")).toByteArray();
    bytes += QByteArray::fromHex("0105");
    EXPECT_EQ(ResponseError::fromByteArray(bytes), ResponseError(QStringLiteral("late")));
}

TEST(ResponseErrorTest, CodeNamesAndFallbacks)
{
    test_support::LogCapture log;
    EXPECT_EQ(ResponseErrorCode(ResponseErrorCode::ClientError).name(), "ClientError");
    EXPECT_EQ(ResponseErrorCode::fromInt(3), ResponseErrorCode::ServerError);
    EXPECT_TRUE(log.messages().isEmpty());
    // An unknown number falls back to CommonError and logs. name() of an unknown value returns the
    // number as text and logs too. The list check below wants exactly these two records, in this
    // order.
    EXPECT_EQ(ResponseErrorCode::fromInt(-1), ResponseErrorCode::CommonError);
    EXPECT_EQ(ResponseErrorCode(qint8(-5)).name(), "-5");
    EXPECT_EQ(log.messages(), (QStringList{QStringLiteral("Unexpected value: -1"),
                                           QStringLiteral("Unexpected m_value: \"-5\"")}));
    EXPECT_EQ(ResponseError(QStringLiteral("t")).toString(),
              "ResponseError[m_errorCode.name()=CommonError, m_errorText=t]");
}

TEST(RequestIdTest, ConcurrentCallsNeverRepeatAnId)
{
    const qint32 first = Request::nextRequestId();
    // Two calls in a row on one thread differ by one, as long as no other thread takes an id in
    // between.
    EXPECT_EQ(Request::nextRequestId(), first + 1);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<qint32>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread pushes only into its own vector, so collecting needs no lock.
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[std::size_t(t)].push_back(Request::nextRequestId());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QSet<qint32> seen;
    for (const auto& list : ids)
        for (const qint32 id : list)
            seen.insert(id);
    // The set drops repeats, so its size reaches 8 × 2000 = 16000 only if every id was distinct.
    EXPECT_EQ(seen.size(), kThreads * kPerThread);
}

TEST(UserSessionIdHashTest, EmptyIdHashesToTheCutSha1OfNothing)
{
    EXPECT_EQ(client_server_protocol::userSessionIdHash(QByteArray()),
              QByteArray::fromHex("da39a3ee5e6b4b0d3255bfef95601890"));
    // Both the empty id and the 32-byte id give 16 bytes.
    EXPECT_EQ(client_server_protocol::userSessionIdHash(QByteArray(32, 'k')).size(), 16);
}
