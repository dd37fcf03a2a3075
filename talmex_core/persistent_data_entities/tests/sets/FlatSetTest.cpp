/*
 * Checks FlatSet<qint64> as a sorted set of values without repeats. Building from a list or an
 * initialiser sorts the values and drops repeats. insert puts each value in order and ignores one
 * already held. remove reports whether it found the value. Copies change independently, and
 * equality depends only on the held values, not on whether storage was ever allocated.
 */
#include "sets/FlatSet.h"

#include <gtest/gtest.h>

TEST(FlatSetTest, BuiltFromListIsSortedWithoutRepeats)
{
    FlatSet<qint64> set(QList<qint64>{3, 1, 3, 2});
    EXPECT_EQ(set.values(), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(set.size(), 3);
    EXPECT_FALSE(set.isEmpty());
    EXPECT_TRUE(FlatSet<qint64>().isEmpty());
}

TEST(FlatSetTest, InsertAndRemove)
{
    FlatSet<qint64> set{3, 1, 3, 2};
    set.insert(2);
    EXPECT_EQ(set.values(), (QList<qint64>{1, 2, 3}));
    // remove returns false for a value the set does not hold, here 5, and leaves the set
    // unchanged.
    EXPECT_FALSE(set.remove(5));
    EXPECT_TRUE(set.remove(1));
    EXPECT_EQ(set.values(), (QList<qint64>{2, 3}));

    set.insert(10); // appended
    set.insert(-4); // front
    set.insert(5);  // middle
    set.insert(10); // equal to last: nothing
    EXPECT_EQ(set.values(), (QList<qint64>{-4, 2, 3, 5, 10}));
    EXPECT_TRUE(set.contains(5));
    EXPECT_FALSE(set.contains(4));
}

TEST(FlatSetTest, CopiesAreIndependentValues)
{
    FlatSet<qint64> a{1, 2};
    FlatSet<qint64> b = a;
    b.insert(3);
    EXPECT_EQ(a.values(), (QList<qint64>{1, 2}));
    EXPECT_EQ(b.values(), (QList<qint64>{1, 2, 3}));
}

TEST(FlatSetTest, AnEmptiedSetEqualsAFreshOne)
{
    // The emptied set keeps its storage, the fresh one never had any.
    FlatSet<qint64> emptied{1, 2};
    emptied.remove(1);
    emptied.remove(2);
    const FlatSet<qint64> fresh;
    // Both operand orders are checked, so equality holds whichever side kept its storage.
    EXPECT_TRUE(emptied == fresh);
    EXPECT_TRUE(fresh == emptied);
    EXPECT_FALSE(emptied == FlatSet<qint64>{1});
    EXPECT_TRUE((FlatSet<qint64>{1, 2}) == (FlatSet<qint64>{2, 1}));
    EXPECT_FALSE((FlatSet<qint64>{1, 2}) == (FlatSet<qint64>{1, 3}));

    // Records that hold such sets compare alike.
    QMap<qint64, FlatSet<qint64>> withEmptied{{7, emptied}};
    QMap<qint64, FlatSet<qint64>> withFresh{{7, fresh}};
    // QMap equality compares its values with FlatSet's operator==, so the maps are equal only if
    // the emptied and the fresh set stored under key 7 compare equal.
    EXPECT_TRUE(withEmptied == withFresh);
}
