/*
 * Tests ArgMap, which maps qint16 keys to single values. Each entry is written as a tagged qint16
 * key (04) and then a ByteArray (18) that holds a whole one-value ArgList. Entries are written in
 * ascending signed key order, whatever the insert order. A read either replaces the target map as
 * a whole or leaves it untouched on failure. The tests cover the write form, rejected malformed
 * input, repeated keys, reads that check the stored type, round trips, truncated input, copies,
 * and replaced values.
 */
#include "serialization/ArgMap.h"
#include "serialization/HexBytes.h"

#include <gtest/gtest.h>

namespace {

TEST(ArgMap, WritesEntriesAsKeyAndOneValueListInKeyOrder)
{
    // Key 2 is inserted first, but key 1 is written first: 04 01 00, then 18 02 00 00 00 holding
    // 01 01 (bool true). Key 2 follows with a seven-byte ByteArray 1A 02 00 00 00 61 62.
    ArgMap map;
    map.insert(2, QString("ab"));
    map.insert(1, true);
    EXPECT_EQ(map.toByteArray(),
              hex("04 01 00 18 02 00 00 00 01 01 04 02 00 18 07 00 00 00 1A 02 00 00 00 61 62"));

    // Key -1 is written FF FF and sorts before 0, so the ordering is by signed value, not by the
    // unsigned bytes.
    ArgMap negative;
    negative.insert(0, qint8(1));
    negative.insert(-1, qint8(2));
    EXPECT_EQ(negative.toByteArray(), hex("04 FF FF 18 02 00 00 00 02 02 04 00 00 18 02 00 00 00 02 01"));

    EXPECT_TRUE(ArgMap().toByteArray().isEmpty());
}

TEST(ArgMap, ReadRejectsEveryMalformedForm)
{
    // Each form breaks one rule: a key needs a following value, the key must be qint16, the value
    // must be a ByteArray, and that ByteArray must parse as a list with exactly one value.
    const char* const invalid[] = {
        "04 01 00",                                   // key without value
        "06 01 00 00 00 18 02 00 00 00 01 01",        // Int32 key
        "04 01 00 01 01",                             // value is no ByteArray
        "04 01 00 18 00 00 00 00",                    // stored list is empty
        "04 01 00 18 04 00 00 00 01 01 01 00",        // stored list holds two values
        "04 01 00 18 01 00 00 00 01",                 // stored bytes are no list
        "04 01",                                      // not even a list
    };
    for (const char* bytes : invalid) {
        SCOPED_TRACE(bytes);
        ArgMap map;
        map.insert(9, qint32(9));
        // The snapshot taken before the read lets the test prove that a failed read changed
        // nothing in the map.
        const QByteArray before = map.toByteArray();
        EXPECT_FALSE(ArgMap::fromByteArray(hex(bytes), &map));
        EXPECT_EQ(map.toByteArray(), before);
    }
}

TEST(ArgMap, ReadSortsAndKeepsTheLastOfRepeatedKeys)
{
    ArgMap map;
    map.insert(7, qint32(7));
    // The input has key 2 before key 1. After the read the old key 7 is gone, so value() falls
    // back to its default, and writing sorts the keys again.
    ASSERT_TRUE(ArgMap::fromByteArray(hex("04 02 00 18 02 00 00 00 01 01 04 01 00 18 02 00 00 00 01 00"), &map));
    EXPECT_FALSE(map.value(1, true));
    EXPECT_TRUE(map.value(2, false));
    EXPECT_EQ(map.value(7, qint32(0)), 0); // replaced as a whole
    EXPECT_EQ(map.toByteArray(), hex("04 01 00 18 02 00 00 00 01 00 04 02 00 18 02 00 00 00 01 01"));

    // Key 1 appears twice, with true and then false, and the later value wins.
    ASSERT_TRUE(ArgMap::fromByteArray(hex("04 01 00 18 02 00 00 00 01 01 04 01 00 18 02 00 00 00 01 00"), &map));
    EXPECT_FALSE(map.value(1, true));

    // Empty bytes are a valid empty map, so the read succeeds and clears the entries.
    ASSERT_TRUE(ArgMap::fromByteArray(QByteArray(), &map));
    EXPECT_TRUE(map.toByteArray().isEmpty());
}

TEST(ArgMap, GetReadsOnlyTheStoredType)
{
    ArgMap map;
    map.insert(5, qint32(7));
    qint64 wide = 3;
    // get() does not widen a stored qint32 into a qint64. It fails and leaves the output at 3, and
    // value() returns the default supplied for that type.
    EXPECT_FALSE(map.get(5, &wide));
    EXPECT_EQ(wide, 3);
    EXPECT_EQ(map.value(5, qint64(9)), 9);
    EXPECT_EQ(map.value(5, qint32(0)), 7);
    EXPECT_EQ(map.value(6, qint32(-1)), -1);

    // Inserting on an existing key replaces the stored type as well as the value, so reading it
    // back as qint32 now gives the default.
    map.insert(5, QString("s"));
    EXPECT_EQ(map.value(5, qint32(0)), 0);
    EXPECT_EQ(map.value(5, QString()), "s");
}

TEST(ArgMap, EveryValueTypeRoundTrips)
{
    ArgMap map;
    map.insert(1, true);
    map.insert(2, qint8(-2));
    map.insert(3, qint32(-3));
    map.insert(4, qint64(-4000000000));
    map.insert(5, QList<qint64>{1, 2});
    map.insert(6, QByteArray("\x00\xFF", 2));
    map.insert(7, QString("x"));
    map.insert(8, QStringList{"a", "b"});
    ArgMap read;
    // Reading and writing again must give the same bytes, so no value type loses or changes data.
    ASSERT_TRUE(ArgMap::fromByteArray(map.toByteArray(), &read));
    EXPECT_EQ(read.value(1, false), true);
    EXPECT_EQ(read.value(2, qint8(0)), -2);
    EXPECT_EQ(read.value(3, qint32(0)), -3);
    EXPECT_EQ(read.value(4, qint64(0)), -4000000000);
    EXPECT_EQ(read.value(5, QList<qint64>()), (QList<qint64>{1, 2}));
    EXPECT_EQ(read.value(6, QByteArray()), QByteArray("\x00\xFF", 2));
    EXPECT_EQ(read.value(7, QString()), "x");
    EXPECT_EQ(read.value(8, QStringList()), (QStringList{"a", "b"}));
    EXPECT_EQ(read.toByteArray(), map.toByteArray());
}

TEST(ArgMap, EveryProperPrefixOfAMapIsRefused)
{
    ArgMap map;
    map.insert(-3, QStringList{"a", "b"});
    map.insert(1, qint64(1));
    map.insert(2, QByteArray("xyz"));
    // Key -3 sorts first, so the entries for keys 1 and 2 begin exactly where the previous pair
    // ends. Cutting there leaves a whole, smaller map.
    const QByteArray bytes = map.toByteArray();
    // A cut after a whole key-value pair is a smaller valid map; every other cut fails.
    const QList<qsizetype> pairEnds = {bytes.indexOf(QByteArray::fromHex("04 01 00")),
                                       bytes.indexOf(QByteArray::fromHex("04 02 00"))};
    // Starts at 1 because the empty prefix is a valid empty map, as the earlier test shows.
    for (qsizetype n = 1; n < bytes.size(); ++n) {
        ArgMap read;
        // This entry is a marker: any refused prefix must leave it in place.
        read.insert(9, true);
        const bool ok = ArgMap::fromByteArray(bytes.left(n), &read);
        EXPECT_EQ(ok, pairEnds.contains(n)) << "prefix " << n;
        if (!ok)
            EXPECT_TRUE(read.value(9, false)) << "prefix " << n;
    }
}

TEST(ArgMap, CopiesAreIndependent)
{
    ArgMap original;
    original.insert(1, qint32(1));
    // The copy replaces key 1 and adds key 2, and the original must see neither change.
    ArgMap copy = original;
    copy.insert(2, qint32(2));
    copy.insert(1, qint32(5));
    EXPECT_EQ(original.value(1, qint32(0)), 1);
    EXPECT_FALSE(original.value(2, false));
    qint32 v = 0;
    EXPECT_FALSE(original.get(2, &v));
}

// Replacing values, in a built map and in one read with a repeated key, keeps
// every other entry and writes the same bytes as a map built from scratch.
TEST(ArgMap, ReplacedValuesLeaveTheOthersIntact)
{
    ArgMap expected;
    expected.insert(1, QString("one"));
    expected.insert(2, qint64(2));
    expected.insert(3, QStringList{"c"});

    ArgMap built;
    built.insert(3, qint32(3));
    built.insert(1, QByteArray("old"));
    built.insert(2, qint64(2));
    // Repeated replacement of the same keys must not add entries or disturb key 2, so the bytes
    // must equal those of a map built once.
    for (int i = 0; i < 3; ++i) {
        built.insert(1, QString("one"));
        built.insert(3, QStringList{"c"});
    }
    EXPECT_EQ(built.toByteArray(), expected.toByteArray());

    ArgMap read;
    // The input repeats key 3 (true, then false), stores key 2 as qint64 2 and key 1 as qint8 1.
    // The inserts that follow replace 1 and 3 with the types that expected has.
    ASSERT_TRUE(ArgMap::fromByteArray(
        hex("04 03 00 18 02 00 00 00 01 01 04 02 00 18 09 00 00 00 08 02 00 00 00 00 00 00 00"
            "04 03 00 18 02 00 00 00 01 00 04 01 00 18 02 00 00 00 02 01"),
        &read));
    read.insert(1, QString("one"));
    read.insert(3, QStringList{"c"});
    EXPECT_EQ(read.value(2, qint64(0)), 2);
    EXPECT_EQ(read.value(3, QStringList()), QStringList{"c"});
    EXPECT_EQ(read.toByteArray(), expected.toByteArray());
}

} // namespace
