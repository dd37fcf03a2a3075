/*
 * Checks the byte forms of two summary records. UnreadTextMessagesSummary writes a user id
 * followed by room entries, each a room id and its list of unread ids. Reading sorts each list and
 * drops repeats into a FlatSet, keeps rooms with empty lists, and lets a later entry for a room
 * replace an earlier one. TextMessageBroadcastRecipients writes two lists and two flags in order
 * and reads the lists back unchanged. Both records write empty bytes when null and read empty
 * input as null without logging.
 */
#include "summary/TextMessageBroadcastRecipients.h"
#include "summary/UnreadTextMessagesSummary.h"

#include "TestUtil.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

// User 5; room 1 holding {3}; room 2 holding {7, 9}.
const char* const kSummary = "08 0500000000000000"
                             "08 0100000000000000  12 01000000 0300000000000000"
                             "08 0200000000000000  12 02000000 0700000000000000 0900000000000000";

TEST(UnreadTextMessagesSummary, ByteForm)
{
    // Rooms are given out of order and room 2's ids as {9, 7}, yet the expected bytes list rooms
    // and ids ascending, so writing follows the sorted map and sets.
    const UnreadTextMessagesSummary summary(5, {{2, FlatSet<qint64>({9, 7})}, {1, FlatSet<qint64>({3})}});
    EXPECT_EQ(summary.toByteArray(), hexBytes(kSummary));
    EXPECT_EQ(UnreadTextMessagesSummary::fromByteArray(hexBytes(kSummary)), summary);
    // A default record writes nothing, which is the same empty form that reads back as null below.
    EXPECT_TRUE(UnreadTextMessagesSummary().toByteArray().isEmpty());

    test_support::LogCapture log;
    EXPECT_TRUE(UnreadTextMessagesSummary::fromByteArray({}).isNull());
    // Empty input is refused without a log message, unlike a truncated form, which logs.
    EXPECT_TRUE(log.messages().isEmpty());

    // A user without unread messages is not null.
    const UnreadTextMessagesSummary none = UnreadTextMessagesSummary::fromByteArray(hexBytes("08 0500000000000000"));
    // A user id with no room entries still reads as a non-null record carrying that id.
    EXPECT_FALSE(none.isNull());
    EXPECT_EQ(none.userId(), 5);
}

TEST(UnreadTextMessagesSummary, ReadingNormalisesAndCounts)
{
    // Room 4 holding [9, 7, 9], room 6 holding [], room 4 again holding [1].
    const UnreadTextMessagesSummary read = UnreadTextMessagesSummary::fromByteArray(
        hexBytes("08 0500000000000000"
                 "08 0400000000000000  12 03000000 0900000000000000 0700000000000000 0900000000000000"
                 "08 0600000000000000  12 00000000"));
    // Room 4's [9, 7, 9] reads as {7, 9}, sorted and without the repeat, so its count is 2.
    EXPECT_EQ(read.unreadTextMessageIdsByRoomId().value(4).values(), QList<qint64>({7, 9}));
    EXPECT_EQ(read.unreadCountInRoom(4), 2);
    EXPECT_EQ(read.unreadCountInRoom(6), 0);
    // Room 6 stays as a key even with an empty list; a room absent from the map, such as 99, also
    // counts 0.
    EXPECT_TRUE(read.unreadTextMessageIdsByRoomId().contains(6));
    EXPECT_EQ(read.unreadCountInRoom(99), 0);

    const UnreadTextMessagesSummary repeated = UnreadTextMessagesSummary::fromByteArray(
        hexBytes("08 0500000000000000  08 0400000000000000  12 01000000 0900000000000000"
                 "08 0400000000000000  12 01000000 0100000000000000"));
    // The second entry for room 4 replaces the first rather than merging with it, so only 1
    // remains.
    EXPECT_EQ(repeated.unreadTextMessageIdsByRoomId().value(4).values(), QList<qint64>({1}));
}

TEST(UnreadTextMessagesSummary, RefusesTruncatedForms)
{
    test_support::LogCapture log;
    // The last room id has no list after it.
    EXPECT_TRUE(UnreadTextMessagesSummary::fromByteArray(hexBytes("08 0500000000000000  08 0100000000000000")).isNull());
    // The failing value is the third one read: the user id counts as index 0 and the room id as
    // index 1.
    EXPECT_TRUE(log.contains("Cannot read QList<qint64> by index 2"));

    // Each cut of kSummary is tried. Any cut loses part of room 2's entry, which comes last, so a
    // non-null result can hold at most room 1.
    forEachStrictPrefix(hexBytes(kSummary), [](const QByteArray& prefix) {
        const UnreadTextMessagesSummary read = UnreadTextMessagesSummary::fromByteArray(prefix);
        // Only a prefix that ends after a whole room reads, with fewer rooms.
        if (!read.isNull())
            EXPECT_LE(read.unreadTextMessageIdsByRoomId().size(), 1);
    });
}

const char* const kRecipients = "12 00000000  01 01  12 01000000 0400000000000000  01 00";

TEST(TextMessageBroadcastRecipients, ByteForm)
{
    // The stored order is users to send to, the all-users flag, rooms to send to and the all-rooms
    // flag, matching the field order toString prints.
    const TextMessageBroadcastRecipients recipients({}, true, {4}, false);
    EXPECT_EQ(recipients.toByteArray(), hexBytes(kRecipients));
    EXPECT_EQ(TextMessageBroadcastRecipients::fromByteArray(hexBytes(kRecipients)), recipients);
    EXPECT_TRUE(TextMessageBroadcastRecipients().toByteArray().isEmpty());

    test_support::LogCapture log;
    EXPECT_TRUE(TextMessageBroadcastRecipients::fromByteArray({}).isNull());
    EXPECT_TRUE(log.messages().isEmpty());

    // Lists are kept exactly as read; values after the fourth are ignored.
    const TextMessageBroadcastRecipients unsorted = TextMessageBroadcastRecipients::fromByteArray(
        hexBytes("12 02000000 0900000000000000 0900000000000000  01 00  12 00000000  01 01  01 01"));
    // Unlike the summary, this record does not normalise: the repeat in [9, 9] is kept, and the
    // fourth value read, true, is what isSendToAllRooms reports.
    EXPECT_EQ(unsorted.userIdsToSendTo(), QList<qint64>({9, 9}));
    EXPECT_TRUE(unsorted.isSendToAllRooms());

    // No strict prefix holds all four values, and the record is never built from only some of
    // them.
    forEachStrictPrefix(hexBytes(kRecipients), [](const QByteArray& prefix) {
        EXPECT_TRUE(TextMessageBroadcastRecipients::fromByteArray(prefix).isNull());
    });
    // The longest prefix stops before the final flag, the fourth value, which is logged as index
    // 3.
    EXPECT_TRUE(log.contains("Cannot read bool by index 3"));
}

TEST(TextMessageBroadcastRecipients, Text)
{
    EXPECT_EQ(TextMessageBroadcastRecipients({1, 2}, false, {}, true).toString(),
              "TextMessageBroadcastRecipients[m_userIdsToSendTo={1,2}, m_isSendToAllUsers=false, "
              "m_roomIdsToSendTo={}, m_isSendToAllRooms=true]");
    // A null record prints its class name with Null instead of its fields.
    EXPECT_EQ(TextMessageBroadcastRecipients().toString(), "TextMessageBroadcastRecipients[Null]");
}

} // namespace
