// The sweep shared by the per-key counts of the log-in and self-registration
// throttles.
#include "PerKeyTable.h"

#include <gtest/gtest.h>

TEST(PerKeyTableTest, StaleEntriesGoOnlyOnceTheTableHasDoubled)
{
    // An entry is its time; those before the cut are stale.
    PerKeyTable<qint64> table;
    qint64 cut = 0;
    const auto isStale = [&cut](qint64 time) { return time < cut; };
    for (qint64 i = 0; i < 1023; ++i)
        table.entries().insert(QString::number(i), i);
    cut = 1000;
    table.dropStaleWhenGrown(isStale);
    EXPECT_EQ(table.entries().size(), 1023); // not grown enough to be swept

    table.entries().insert(QStringLiteral("late"), 5000);
    table.dropStaleWhenGrown(isStale);
    EXPECT_EQ(table.entries().size(), 24); // 1000..1022 and "late"
    EXPECT_TRUE(table.entries().contains(QStringLiteral("late")));

    // The next sweep waits for the table to reach 1024 again, the floor.
    cut = 6000;
    for (qint64 i = 0; i < 999; ++i)
        table.entries().insert(QStringLiteral("n%1").arg(i), 7000);
    table.dropStaleWhenGrown(isStale);
    EXPECT_EQ(table.entries().size(), 1023);
    table.entries().insert(QStringLiteral("last"), 7000);
    table.dropStaleWhenGrown(isStale);
    EXPECT_EQ(table.entries().size(), 1000);
}
