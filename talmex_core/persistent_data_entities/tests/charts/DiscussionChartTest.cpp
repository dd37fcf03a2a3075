/*
 * Tests DiscussionChart, which records for one room its top-level text message ids, the reply ids
 * under each parent, and each message's creation time. It also tests the chart's byte form,
 * written through DiscussionChartSerializer. The tests pin exact byte vectors and check that
 * damaged input reads as a null chart and logs why. They then walk a chart through the
 * insert/update and delete hooks and end with a round trip through bytes. The hooks refuse a null
 * chart and messages from another room, logging and leaving the chart unchanged.
 */
#include "charts/DiscussionChart.h"
#include "charts/DiscussionChartSerializer.h"
#include "text_message/TextMessage.h"

#include "TestUtil.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

namespace {

// Builds a plain text message with a chosen id, room, parent and creation time; both of its
// timestamps get the same value.
TextMessage message(qint64 id, qint64 roomId, qint64 parentId, qint64 createdUtcMillis)
{
    return TextMessage(id, 1, roomId, parentId, TextMessageType::Regular, TextMarkupType::TextPlain, "text",
                       TextMessageProperties(), createdUtcMillis, createdUtcMillis);
}

// The expected bytes of room 3's chart with no messages, spaced into its four values for reading.
const char* const kEmptyChartOfRoom3 = "08 0300000000000000  12 00000000  18 00000000  18 00000000";
// Room 3: message 1 top-level, message 2 its reply; created at 100 and 200.
const char* const kChartOfRoom3 = "08 0300000000000000  12 01000000 0100000000000000"
                                  "18 16000000  08 0100000000000000 12 01000000 0200000000000000"
                                  "18 24000000  08 0100000000000000 08 6400000000000000"
                                  "             08 0200000000000000 08 C800000000000000";

TEST(DiscussionChart, ByteVectors)
{
    // A chart with a room id is not null even when all three collections are empty. Only the
    // default-constructed chart writes no bytes at all (checked below).
    const DiscussionChart empty(3, {}, {}, {});
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty.toByteArray(), hexBytes(kEmptyChartOfRoom3));
    const DiscussionChart emptyRead = DiscussionChart::fromByteArray(hexBytes(kEmptyChartOfRoom3));
    EXPECT_FALSE(emptyRead.isNull());
    EXPECT_EQ(emptyRead, empty);

    // The same content as kChartOfRoom3: message 1 is top-level with reply 2, and the two were
    // created at 100 and 200.
    const DiscussionChart chart(3, FlatSet<qint64>({1}), {{1, FlatSet<qint64>({2})}}, {{1, 100}, {2, 200}});
    EXPECT_EQ(chart.toByteArray(), hexBytes(kChartOfRoom3));
    EXPECT_EQ(DiscussionChart::fromByteArray(hexBytes(kChartOfRoom3)), chart);
    EXPECT_TRUE(DiscussionChart().toByteArray().isEmpty());
    // The serializer writes an empty map as no bytes at all.
    EXPECT_TRUE(DiscussionChartSerializer::toByteArray(DiscussionChart::RepliesByParentId()).isEmpty());
    EXPECT_TRUE(DiscussionChartSerializer::toByteArray(DiscussionChart::CreatedUtcMillisByTextMessageId()).isEmpty());
}

TEST(DiscussionChart, Reading)
{
    test_support::LogCapture log;
    // Empty input reads as a null chart without any log line, unlike the damaged inputs that
    // follow.
    EXPECT_TRUE(DiscussionChart::fromByteArray({}).isNull());
    EXPECT_TRUE(log.messages().isEmpty());

    // Another writer's unsorted top-level list with repeats, and values after
    // the fourth.
    const DiscussionChart read = DiscussionChart::fromByteArray(
        hexBytes("08 0300000000000000  12 03000000 0500000000000000 0100000000000000 0500000000000000"
                 "18 00000000  18 00000000  01 01"));
    // The top-level list is sorted and deduplicated on reading (5, 1, 5 becomes 1, 5). The
    // trailing bytes after the fourth value are ignored without a log line.
    EXPECT_EQ(read.topLevelTextMessageIds().values(), QList<qint64>({1, 5}));
    EXPECT_TRUE(log.messages().isEmpty());

    // A truncated fourth value.
    const QByteArray full = hexBytes(kChartOfRoom3);
    // Cutting three bytes damages the last value, so the whole chart reads as null and the ArgList
    // failure is logged.
    EXPECT_TRUE(DiscussionChart::fromByteArray(full.left(full.size() - 3)).isNull());
    EXPECT_TRUE(log.contains("Cannot create ArgList from QByteArray"));
    log.clear();

    // A replies map whose value is no id list.
    EXPECT_TRUE(DiscussionChart::fromByteArray(hexBytes("08 0300000000000000  12 00000000"
                                                        "18 12000000  08 0100000000000000 08 0200000000000000"
                                                        "18 00000000"))
                    .isNull());
    // The logged index 1 is the value position of the first key-value pair.
    EXPECT_TRUE(log.contains("Cannot read QList<qint64> by index 1"));

    // Every shorter prefix of a valid chart, including the empty one, reads as null; the prefix
    // size is streamed into any failure message.
    forEachStrictPrefix(full, [](const QByteArray& prefix) {
        EXPECT_TRUE(DiscussionChart::fromByteArray(prefix).isNull()) << prefix.size();
    });
}

TEST(DiscussionChart, MapReadersLeaveTheirOutputOnFailure)
{
    test_support::LogCapture log;
    DiscussionChart::CreatedUtcMillisByTextMessageId created{{9, 9}};
    // A key without a value fails the read, and the map keeps its earlier contents {9:9} rather
    // than being cleared or half filled.
    EXPECT_FALSE(DiscussionChartSerializer::fromByteArray(hexBytes("08 0100000000000000"), &created));
    EXPECT_EQ(created, (DiscussionChart::CreatedUtcMillisByTextMessageId{{9, 9}}));
    EXPECT_TRUE(log.contains("Cannot read qint64 by index 1"));

    // A repeated key: the later value wins.
    EXPECT_TRUE(DiscussionChartSerializer::fromByteArray(
        hexBytes("08 0100000000000000 08 0A00000000000000  08 0100000000000000 08 0B00000000000000"), &created));
    // A successful read replaces the map rather than merging into it, so {9:9} is gone. Key 1
    // holds 11, the value of the second pair.
    EXPECT_EQ(created, (DiscussionChart::CreatedUtcMillisByTextMessageId{{1, 11}}));

    DiscussionChart::RepliesByParentId replies{{4, FlatSet<qint64>({5})}};
    // Empty input counts as a successful read of an empty map, and it clears the earlier entry.
    EXPECT_TRUE(DiscussionChartSerializer::fromByteArray({}, &replies));
    EXPECT_TRUE(replies.isEmpty());
}

TEST(DiscussionChart, InsertUpdateAndDelete)
{
    DiscussionChart chart(3, {}, {}, {});
    // Parent 0 makes message 1 top-level, and parent -1 does the same for message 2 below.
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(message(1, 3, 0, 100));
    // A reply whose parent is not yet top-level puts the parent there too.
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(message(11, 3, 10, 110));
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(message(12, 3, 10, 120));
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(message(2, 3, -1, 130));
    // The ids come back sorted, and 10 is listed although it was never inserted itself.
    EXPECT_EQ(chart.topLevelTextMessageIds().values(), QList<qint64>({1, 2, 10}));
    EXPECT_EQ(chart.replyTextMessageIds(10).values(), QList<qint64>({11, 12}));
    EXPECT_TRUE(chart.hasReplies(10));
    EXPECT_FALSE(chart.hasReplies(1));
    EXPECT_EQ(chart.createdUtcMillisByTextMessageId().value(12), 120);
    // There are four creation times, for messages 1, 11, 12 and 2; the implied parent 10 gets
    // none.
    EXPECT_EQ(chart.createdUtcMillisByTextMessageId().size(), 4);

    // An update moving reply 12 under message 1: the old version goes first.
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(message(12, 3, 10, 120));
    // The old version went to the delete hook first, so the hook could find reply 12 under its old
    // parent 10 before the new version files it under 1.
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(message(12, 3, 1, 120));
    EXPECT_EQ(chart.replyTextMessageIds(10).values(), QList<qint64>({11}));
    EXPECT_EQ(chart.replyTextMessageIds(1).values(), QList<qint64>({12}));

    // Deleting the only reply of a parent removes the parent's entry.
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(message(11, 3, 10, 110));
    EXPECT_FALSE(chart.hasReplies(10));
    EXPECT_TRUE(chart.replyTextMessageIds(10).isEmpty());
    EXPECT_FALSE(chart.replyTextMessageIdsByParentId().contains(10));

    // Deleting a top-level message leaves its replies' entry alone.
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(message(1, 3, 0, 100));
    EXPECT_EQ(chart.topLevelTextMessageIds().values(), QList<qint64>({2, 10}));
    // Message 1's replies entry, now holding reply 12, outlives message 1 itself, so hasReplies
    // stays true.
    EXPECT_TRUE(chart.hasReplies(1));
    EXPECT_FALSE(chart.createdUtcMillisByTextMessageId().contains(1));

    // Deleting a reply whose parent has no entry creates none.
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(message(40, 3, 30, 1));
    EXPECT_FALSE(chart.replyTextMessageIdsByParentId().contains(30));

    // After all these changes the chart still round-trips through its byte form unchanged.
    EXPECT_EQ(DiscussionChart::fromByteArray(chart.toByteArray()), chart);
}

TEST(DiscussionChart, ModifiersRefuseNullChartsAndOtherRooms)
{
    test_support::LogCapture log;
    DiscussionChart null;
    // A null chart ignores the call, stays equal to a default chart and logs exactly one message.
    null.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(message(1, 0, 0, 1));
    EXPECT_EQ(null, DiscussionChart());
    EXPECT_EQ(log.messages(), QStringList({"The modifier method cannot be called on a null DiscussionChart."}));
    log.clear();
    null.onTextMessageDeleted_usedByDiscussionChartCacheOnly(message(1, 0, 0, 1));
    EXPECT_EQ(log.messages().size(), 1);
    log.clear();

    DiscussionChart chart(3, FlatSet<qint64>({1}), {}, {{1, 100}});
    const DiscussionChart before = chart;
    // Room 4 messages are given to a room 3 chart: both hooks log "Wrong roomId" and change
    // nothing.
    chart.onTextMessageInsertedOrUpdated_usedByDiscussionChartCacheOnly(message(2, 4, 0, 1));
    chart.onTextMessageDeleted_usedByDiscussionChartCacheOnly(message(1, 4, 0, 1));
    EXPECT_EQ(chart, before);
    EXPECT_EQ(log.messages(), QStringList({"Wrong roomId", "Wrong roomId"}));
}

} // namespace
