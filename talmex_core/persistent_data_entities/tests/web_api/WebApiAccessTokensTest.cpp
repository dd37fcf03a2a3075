/*
 * Tests the byte form of WebApiAccessToken and the WebApiAccessTokens set, which keeps one token
 * per user and finds users by token. kTokenOfUser7 is the exact byte form of the token (7, -1,
 * "abcd"), and it reappears wrapped inside the set's byte form. Prefix sweeps check that cut input
 * never yields a partial token, and LogCapture checks which failures warn with "Wrong args".
 */
#include "web_api/WebApiAccessTokens.h"

#include "TestUtil.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

const char* const kTokenOfUser7 = "08 0700000000000000  08 FFFFFFFFFFFFFFFF  18 04000000 61626364";

TEST(WebApiAccessToken, ByteForm)
{
    const QByteArray bytes = WebApiAccessToken(7, -1, "abcd").toByteArray();
    EXPECT_EQ(bytes.size(), 27);
    EXPECT_EQ(bytes, hexBytes(kTokenOfUser7));
    // A null token writes nothing at all rather than a zero-filled record.
    EXPECT_TRUE(WebApiAccessToken().toByteArray().isEmpty());

    // Two trailing bytes are appended to show that reading stops after the three fields and
    // ignores whatever follows.
    const WebApiAccessToken read = WebApiAccessToken::fromByteArray(bytes + hexBytes("01 01"));
    EXPECT_FALSE(read.isNull());
    EXPECT_EQ(read.userId(), 7);
    EXPECT_EQ(read.expireUtcInMillis(), -1);
    EXPECT_EQ(read.token(), "abcd");
}

TEST(WebApiAccessToken, EveryProperPrefixIsRefused)
{
    test_support::LogCapture log;
    // Each strict prefix must read as null and warn; clearing the log for each prefix makes every
    // warning count on its own.
    forEachStrictPrefix(hexBytes(kTokenOfUser7), [&](const QByteArray& prefix) {
        log.clear();
        EXPECT_TRUE(WebApiAccessToken::fromByteArray(prefix).isNull());
        EXPECT_TRUE(log.contains("Wrong args"));
    });
}

TEST(WebApiAccessTokens, InsertAndLookUp)
{
    WebApiAccessTokens tokens;
    EXPECT_EQ(tokens.userIdByToken("never"), -1);
    tokens.insert(WebApiAccessToken(7, -1, "first"));
    // A second insert for user 7 replaces the first token, so the map still holds a single entry.
    tokens.insert(WebApiAccessToken(7, -1, "second"));
    EXPECT_EQ(tokens.userIdToTokenMap().size(), 1);
    EXPECT_EQ(tokens.userIdToTokenMap().value(7).token(), "second");
    EXPECT_EQ(tokens.userIdByToken("second"), 7);
    // The replaced token no longer authenticates.
    EXPECT_EQ(tokens.userIdByToken("first"), -1);
    EXPECT_EQ(tokens.userIdByToken("never"), -1);

    // The same bytes for two users: the index names the one inserted last, and
    // replacing the first user's token leaves the second user's entry alone.
    tokens.insert(WebApiAccessToken(8, -1, "shared"));
    tokens.insert(WebApiAccessToken(9, -1, "shared"));
    EXPECT_EQ(tokens.userIdByToken("shared"), 9);
    tokens.insert(WebApiAccessToken(8, -1, "other"));
    EXPECT_EQ(tokens.userIdByToken("shared"), 9);

    test_support::LogCapture log;
    // A null token is refused with a warning and not stored, so the map still holds only users 7,
    // 8 and 9.
    tokens.insert(WebApiAccessToken());
    EXPECT_TRUE(log.contains("token.isNull()"));
    EXPECT_EQ(tokens.userIdToTokenMap().size(), 3);
}

TEST(WebApiAccessTokens, ByteForm)
{
    WebApiAccessTokens tokens;
    // The tokens are inserted as 9, 7, 8, so the check on the first entry shows the output is
    // sorted rather than kept in insertion order.
    tokens.insert(WebApiAccessToken(9, 100, "z"));
    tokens.insert(WebApiAccessToken(7, -1, "abcd"));
    tokens.insert(WebApiAccessToken(8, 5, "y"));
    const QByteArray bytes = tokens.toByteArray();
    // One byte array per token, ascending by user id.
    EXPECT_TRUE(bytes.startsWith(QByteArray(hexBytes("18 1B000000") + hexBytes(kTokenOfUser7))));
    EXPECT_EQ(tokens.toString(), "WebApiAccessTokens[m_userIdToTokenMap.size()=3]");

    WebApiAccessTokens read;
    ASSERT_TRUE(WebApiAccessTokens::fromByteArray(bytes, &read));
    // Reading back also rebuilds the token index, and writing again yields identical bytes.
    EXPECT_EQ(read.userIdToTokenMap().keys(), QList<qint64>({7, 8, 9}));
    EXPECT_EQ(read.userIdByToken("abcd"), 7);
    EXPECT_EQ(read.userIdByToken("y"), 8);
    EXPECT_EQ(read.userIdByToken("z"), 9);
    EXPECT_EQ(read.toByteArray(), bytes);
    EXPECT_TRUE(WebApiAccessTokens().toByteArray().isEmpty());
}

TEST(WebApiAccessTokens, Reading)
{
    test_support::LogCapture log;
    WebApiAccessTokens empty;
    // Empty input is a valid empty set and is read without any warning.
    EXPECT_TRUE(WebApiAccessTokens::fromByteArray(QByteArray(), &empty));
    EXPECT_TRUE(log.messages().isEmpty());

    // A well-formed byte array holding garbage drops only that token.
    const QByteArray withGarbage = hexBytes("18 1B000000") + hexBytes(kTokenOfUser7) + hexBytes("18 02000000 FFFF");
    WebApiAccessTokens read;
    // The read still succeeds: the bad inner bytes cost one warning and that one token, not the
    // whole set.
    EXPECT_TRUE(WebApiAccessTokens::fromByteArray(withGarbage, &read));
    EXPECT_EQ(read.userIdToTokenMap().size(), 1);
    EXPECT_TRUE(log.contains("Wrong args"));
    log.clear();

    // A value that is not a byte array fails the whole set.
    WebApiAccessTokens target;
    target.insert(WebApiAccessToken(1, -1, "keep"));
    const QByteArray withInt = hexBytes("18 1B000000") + hexBytes(kTokenOfUser7) + hexBytes("06 05000000");
    // On failure the target keeps its earlier contents, while the one-argument overload returns an
    // empty set.
    EXPECT_FALSE(WebApiAccessTokens::fromByteArray(withInt, &target));
    EXPECT_EQ(target.userIdByToken("keep"), 1);
    EXPECT_TRUE(log.contains("Wrong args"));
    EXPECT_TRUE(WebApiAccessTokens::fromByteArray(withInt).userIdToTokenMap().isEmpty());

    // Every proper prefix either fails or keeps only whole tokens.
    forEachStrictPrefix(withGarbage, [](const QByteArray& prefix) {
        WebApiAccessTokens tokens;
        // At most user 7's token survives, because the second entry carries no valid token.
        if (WebApiAccessTokens::fromByteArray(prefix, &tokens))
            EXPECT_LE(tokens.userIdToTokenMap().size(), 1);
    });
}

} // namespace
