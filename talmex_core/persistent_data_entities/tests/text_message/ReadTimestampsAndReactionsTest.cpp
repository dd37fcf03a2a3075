/*
 * Checks two per-message records and the grouping rules of TextMessageUserReactions. Read
 * timestamps map user ids to times and are written as consecutive 16-byte pairs in ascending user
 * order. They are read pair by pair: a later pair for the same user wins, and an incomplete pair
 * is dropped. Reactions sit in groups of one text each, ordered by size with ties kept in place,
 * and within a group by time. The access class reaches the stored groups directly, so orders and
 * times can be compared exactly.
 */
#include "serialization/ArgList.h"
#include "support/Bytes.h"
#include "text_message/TextMessageReadTimestamps.h"
#include "text_message/TextMessageUserReactions.h"

#include "TestUtil.h"

#include <QDateTime>

#include <gtest/gtest.h>

// Sets reactions at chosen times so that orders can be checked exactly.
class TextMessageUserReactionsTestAccess {
public:
    static void set(TextMessageUserReactions& r, qint64 userId, const QString& text, qint64 now)
    {
        // Passes the time to the three-argument overload; the public two-argument call takes it
        // from the clock instead.
        r.setUserReaction(userId, text, now);
    }
    // Each group as "text:user@time user@time".
    static QStringList groups(const TextMessageUserReactions& r)
    {
        QStringList result;
        for (const auto& group : r.m_groups) {
            // An empty group has no first reaction to supply the text, so it prints as just ':'.
            QString item = (group.isEmpty() ? QString() : group.first().reactionUnicodeText()) + ':';
            QStringList reactions;
            for (const TextMessageUserReaction& reaction : group)
                reactions.append(QString::number(reaction.userId()) + '@' + QString::number(reaction.createdUtcMillis()));
            result.append(item + reactions.join(' '));
        }
        return result;
    }
};

namespace {
using Access = TextMessageUserReactionsTestAccess;

// The stored form of groups given as (text, [(user, time)...]).
QByteArray reactionBytes(const QList<std::pair<QString, QList<std::pair<qint64, qint64>>>>& groups)
{
    // Builds the form fromByteArray reads: the group count, then for each group its text, its
    // reaction count and its (user, time) pairs. The result is compared directly with what
    // toByteArray writes.
    ArgList args;
    args.append(qint32(groups.size()));
    for (const auto& [text, reactions] : groups) {
        args.append(text);
        args.append(qint32(reactions.size()));
        for (const auto& [user, time] : reactions) {
            args.append(user);
            args.append(time);
        }
    }
    return args.toByteArray();
}
} // namespace

TEST(TextMessageReadTimestampsTest, ByteForm)
{
    TextMessageReadTimestamps t;
    t.insert(5, 2000);
    t.insert(3, 1000);
    const QByteArray bytes = t.toByteArray();
    EXPECT_EQ(bytes, hexBytes("03 00 00 00 00 00 00 00 E8 03 00 00 00 00 00 00 "
                              "05 00 00 00 00 00 00 00 D0 07 00 00 00 00 00 00"));
    EXPECT_EQ(TextMessageReadTimestamps::fromByteArray(bytes), t);
    // User 3 prints before user 5 although 5 was inserted first, so entries are kept by ascending
    // user id.
    EXPECT_EQ(t.toString(), QString("TextMessageReadTimestamps[3:1000, 5:2000]"));
    // An empty record writes no bytes at all, so empty input must read as an empty map.
    EXPECT_EQ(TextMessageReadTimestamps().toByteArray(), QByteArray());
}

TEST(TextMessageReadTimestampsTest, ReadingTable)
{
    const QByteArray pair5at100 = hexBytes("05 00 00 00 00 00 00 00 64 00 00 00 00 00 00 00");
    const QByteArray pair5at200 = hexBytes("05 00 00 00 00 00 00 00 C8 00 00 00 00 00 00 00");
    struct Case {
        const char* what;
        QByteArray bytes;
        QMap<qint64, qint64> expected;
    };
    // Each pair takes 16 bytes. Four spare bytes or half a pair are ignored, and a repeated user
    // keeps the later time.
    const Case cases[] = {
        {"one pair and 4 more bytes", pair5at100 + hexBytes("01 02 03 04"), {{5, 100}}},
        {"8 bytes", pair5at100.left(8), {}},
        {"later pair wins", pair5at100 + pair5at200, {{5, 200}}},
        {"empty", QByteArray(), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextMessageReadTimestamps::fromByteArray(c.bytes).map(), c.expected) << c.what;

    // Every prefix gives exactly the whole pairs it holds.
    TextMessageReadTimestamps many;
    for (qint64 i = 1; i <= 4; ++i)
        many.insert(i, i * 10);
    forEachStrictPrefix(many.toByteArray(), [](const QByteArray& prefix) {
        // For example, a 40-byte prefix holds two whole pairs and reads as size 2; its last 8
        // bytes are dropped.
        EXPECT_EQ(TextMessageReadTimestamps::fromByteArray(prefix).size(), prefix.size() / 16);
    });
}

TEST(TextMessageUserReactionsTest, SettingTogglingAndMoving)
{
    TextMessageUserReactions r;
    Access::set(r, 7, "A", 100);
    EXPECT_EQ(Access::groups(r), QStringList{"A:7@100"});
    // Setting the reaction a user already has withdraws it. The emptied group is removed, so the
    // record equals a default one.
    Access::set(r, 7, "A", 200); // the same reaction again withdraws it
    EXPECT_TRUE(Access::groups(r).isEmpty());
    EXPECT_EQ(r, TextMessageUserReactions());

    Access::set(r, 7, "A", 100);
    Access::set(r, 8, "A", 150);
    Access::set(r, 7, "B", 300); // moves: leaves A, joins B
    EXPECT_EQ(Access::groups(r), (QStringList{"A:8@150", "B:7@300"}));
    // B now has two reactions and A none; A is removed rather than kept as an empty group.
    Access::set(r, 8, "B", 400); // A empties and goes
    EXPECT_EQ(Access::groups(r), QStringList{"B:7@300 8@400"});

    Access::set(r, 8, "", 500); // empty text withdraws wherever it is
    EXPECT_EQ(Access::groups(r), QStringList{"B:7@300"});
    Access::set(r, 9, "", 500); // no reaction: nothing changes
    // A negative user id is ignored, just as reading drops reactions with such ids.
    Access::set(r, -1, "A", 500); // negative user: ignored
    EXPECT_EQ(Access::groups(r), QStringList{"B:7@300"});
}

TEST(TextMessageUserReactionsTest, GroupsOrderedBySizeKeepingTies)
{
    TextMessageUserReactions r;
    Access::set(r, 1, "A", 10);
    Access::set(r, 2, "B", 20);
    // Equal sizes keep insertion order, so the ordering by size is stable.
    EXPECT_EQ(Access::groups(r), (QStringList{"A:1@10", "B:2@20"})); // tie: first stays first
    Access::set(r, 3, "B", 30);
    // B grows to two reactions and moves ahead of A.
    EXPECT_EQ(Access::groups(r), (QStringList{"B:2@20 3@30", "A:1@10"}));
    Access::set(r, 4, "C", 40);
    EXPECT_EQ(Access::groups(r), (QStringList{"B:2@20 3@30", "A:1@10", "C:4@40"}));
}

TEST(TextMessageUserReactionsTest, InsertedByTimeWithinGroup)
{
    // Stored reactions may carry times that are later than the clock.
    const auto r0 = TextMessageUserReactions::fromByteArray(reactionBytes({{"A", {{1, 100}, {2, 300}}}}));
    TextMessageUserReactions r = r0;
    // The stored times 100 and 300 surround the new time 200, so the new reaction goes between
    // them rather than at the end.
    Access::set(r, 3, "A", 200);
    EXPECT_EQ(Access::groups(r), QStringList{"A:1@100 3@200 2@300"});
    Access::set(r, 4, "A", 300); // before the first one not earlier
    // 4@300 goes before 2@300. A new reaction is inserted before the first one whose time is not
    // earlier, so with equal times the new one comes first.
    EXPECT_EQ(Access::groups(r), QStringList{"A:1@100 3@200 4@300 2@300"});
}

TEST(TextMessageUserReactionsTest, SetUserReactionUsesTheClock)
{
    TextMessageUserReactions r;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    r.setUserReaction(7, "👍");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QStringList groups = Access::groups(r);
    ASSERT_EQ(groups.size(), 1);
    // The only group reads "text:user@time", so the part after '@' is the time stamped by the
    // clock.
    const qint64 time = groups.first().section('@', 1).toLongLong();
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
}

TEST(TextMessageUserReactionsTest, ByteForm)
{
    TextMessageUserReactions r;
    Access::set(r, 7, "ok", 1000);
    const QByteArray bytes = r.toByteArray();
    EXPECT_EQ(bytes, hexBytes("06 01 00 00 00 1A 02 00 00 00 6F 6B 06 01 00 00 00 08 07 00 00 00 00 00 00 00 "
                              "08 E8 03 00 00 00 00 00 00"));
    EXPECT_EQ(TextMessageUserReactions::fromByteArray(bytes), r);
    // An empty record writes no bytes, not even a zero group count.
    EXPECT_EQ(TextMessageUserReactions().toByteArray(), QByteArray());
}

TEST(TextMessageUserReactionsTest, ReadingTable)
{
    const QByteArray full = reactionBytes({{"ok", {{7, 1000}}}});
    // A zero group count written explicitly, which reads as empty without logging.
    ArgList zeroGroups;
    zeroGroups.append(qint32(0));
    struct Case {
        const char* what;
        QByteArray bytes;
        QStringList groups;
        int logCount;
    };
    // Reading drops reactions with negative user ids but keeps their group, even when it ends up
    // empty. A zero or negative group count reads as empty without logging. Groups keep their
    // stored order while the reactions in each group are sorted by time, and trailing values are
    // ignored. Any cut value makes the whole result empty with one log line.
    const Case cases[] = {
        {"last time missing", full.left(full.size() - 9), {}, 1},
        {"no ArgList", hexBytes("FF"), {}, 1},
        {"zero groups", zeroGroups.toByteArray(), {}, 0},
        {"negative group count", reactionBytes({}).replace(1, 4, hexBytes("FF FF FF FF")), {}, 0},
        {"invalid user dropped", reactionBytes({{"A", {{-1, 5}, {2, 9}}}}), {"A:2@9"}, 0},
        {"all dropped leaves an empty group", reactionBytes({{"A", {{-1, 5}}}, {"B", {{3, 1}}}}), {":", "B:3@1"}, 0},
        {"stored order of groups kept", reactionBytes({{"A", {{1, 1}}}, {"B", {{2, 2}, {3, 3}}}}),
         {"A:1@1", "B:2@2 3@3"}, 0},
        {"reactions sorted by time", reactionBytes({{"A", {{1, 9}, {2, 3}}}}), {"A:2@3 1@9"}, 0},
        {"trailing values ignored", reactionBytes({{"A", {{1, 1}}}}) + hexBytes("01 01"), {"A:1@1"}, 0},
        {"two groups, second cut", reactionBytes({{"A", {{1, 1}}}, {"B", {{2, 2}}}}).chopped(3), {}, 1},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so each log count covers that case alone.
        test_support::LogCapture log;
        const TextMessageUserReactions r = TextMessageUserReactions::fromByteArray(c.bytes);
        EXPECT_EQ(Access::groups(r), c.groups) << c.what;
        EXPECT_EQ(log.messages().size(), c.logCount) << c.what << log.messages().join('|').toStdString();
    }

    // An empty group is written back as an empty text with no reactions, and
    // goes at the next change.
    TextMessageUserReactions r = TextMessageUserReactions::fromByteArray(reactionBytes({{"A", {{-1, 5}}}}));
    // The group emptied on reading is written back as an empty text with no reactions.
    EXPECT_EQ(r.toByteArray(), reactionBytes({{"", {}}}));
    Access::set(r, 4, "B", 1);
    // The next change removes the empty group; only the new B reaction remains.
    EXPECT_EQ(Access::groups(r), QStringList{"B:4@1"});
}

TEST(TextMessageUserReactionsTest, TwoReactionsOfOneUserReadAsStored)
{
    TextMessageUserReactions r =
        TextMessageUserReactions::fromByteArray(reactionBytes({{"A", {{7, 1}}}, {"B", {{7, 2}, {8, 3}}}}));
    // As stored, user 7 is in both groups. An empty text withdraws only the first match, and group
    // A, left empty, is removed.
    Access::set(r, 7, "", 10); // removes the first one only
    EXPECT_EQ(Access::groups(r), QStringList{"B:7@2 8@3"});
}

TEST(TextMessageUserReactionsTest, TruncationSweep)
{
    TextMessageUserReactions r;
    Access::set(r, 1, "A", 10);
    Access::set(r, 2, "B", 20);
    Access::set(r, 3, "B", 30);
    test_support::LogCapture log;
    // Every strict prefix of three reactions in two groups reads as the empty record, so no
    // partial groups survive a cut.
    forEachStrictPrefix(r.toByteArray(), [](const QByteArray& prefix) {
        // Every cut loses a value: nothing, never a part.
        EXPECT_EQ(TextMessageUserReactions::fromByteArray(prefix), TextMessageUserReactions()) << prefix.size();
    });
}
