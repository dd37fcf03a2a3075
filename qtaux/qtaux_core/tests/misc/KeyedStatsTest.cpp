/*
 * Tests KeyedStats: counting and summing values per key, ordering entries by total from high to
 * low, clearing, and converting an entry's total to whole millis.
 */
#include "misc/KeyedStats.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyedStatsTest, CountsAndSumsPerKey)
{
    KeyedStats stats;
    stats.add(4, 5);
    stats.add(4, 7);
    // A zero amount under a negative key still makes its own entry.
    stats.add(-1, 0);
    const QList<KeyedStats::Entry*> entries = stats.sortedEntries();
    ASSERT_EQ(entries.size(), 2);
    // Key 4 (total 12) comes before key -1 (total 0).
    EXPECT_EQ(entries[0]->m_key, 4);
    EXPECT_EQ(entries[0]->m_count, 2);
    EXPECT_EQ(entries[0]->m_total, 12);
    EXPECT_EQ(entries[1]->m_key, -1);
    EXPECT_EQ(entries[1]->m_count, 1);
    stats.clear();
    EXPECT_TRUE(stats.sortedEntries().isEmpty());
}

TEST(KeyedStatsTest, SortsByTotalDescending)
{
    KeyedStats stats;
    stats.add(1, 3);
    stats.add(2, 10);
    stats.add(3, 7);
    QList<qint64> totals;
    for (const KeyedStats::Entry* e : stats.sortedEntries())
        totals.append(e->m_total);
    EXPECT_EQ(totals, QList<qint64>({10, 7, 3}));
}

TEST(KeyedStatsTest, TotalMillisTruncatesTowardZero)
{
    const struct {
        qint64 total;
        qint64 millis;
    } cases[] = {{0, 0}, {999999, 0}, {2999999, 2}, {3000000, 3}, {-1500000, -1}};
    for (const auto& c : cases) {
        KeyedStats::Entry e(1);
        e.m_total = c.total;
        EXPECT_EQ(e.totalMillis(), c.millis) << c.total;
    }
}

} // namespace
