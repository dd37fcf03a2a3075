/*
 * Tests how an entity id to last-modified map is cut into pages. EntityIdRange gives inclusive id
 * bounds, EntityIdToLastModifiedMap picks the entries inside a range, and EntityPageList groups
 * entries in id order into pages that each carry their first and last id and a SHA-1 over their
 * entries. The list's own checksum is a SHA-1 over the page checksums in order, so lists with the
 * same page checksums match whatever their page ids.
 */
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "pages/EntityPageList.h"

#include "support/Bytes.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

// Builds expected checksums the same way, so the tests fix both the hash and its exact input.
QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

TEST(EntityIdRange, ContainsAndText)
{
    // Both bounds lie inside the range.
    const EntityIdRange range(5, 10);
    for (qint64 id : {5, 7, 10})
        EXPECT_TRUE(range.contains(id)) << id;
    for (qint64 id : {4, 11})
        EXPECT_FALSE(range.contains(id)) << id;
    EXPECT_EQ(range.toString(), "EntityIdRange[5..10]");

    // A null range still contains 0 but not 1, and prints Null instead of bounds.
    const EntityIdRange null;
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.contains(0));
    EXPECT_FALSE(null.contains(1));
    EXPECT_EQ(null.toString(), "EntityIdRange[Null]");
}

TEST(EntityIdToLastModifiedMap, EntriesInRange)
{
    const EntityIdToLastModifiedMap map{{1, 10}, {5, 50}, {7, 70}, {12, 120}};
    struct Case {
        EntityIdRange range;
        QList<qint64> ids;
    };
    // A reversed range such as 10..5 selects nothing rather than being swapped, and a one-id range
    // picks that id alone.
    const QList<Case> cases = {
        {EntityIdRange(5, 10), {5, 7}},
        {EntityIdRange(13, 20), {}},
        {EntityIdRange(10, 5), {}},
        {EntityIdRange(1, 12), {1, 5, 7, 12}},
        {EntityIdRange(7, 7), {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range.toString().toStdString());
        const EntityIdToLastModifiedMap result = map.entriesInRange(c.range);
        EXPECT_EQ(result.keys(), c.ids);
        for (qint64 id : c.ids)
            EXPECT_EQ(result.value(id), map.value(id));
    }
    EXPECT_TRUE(EntityIdToLastModifiedMap().entriesInRange(EntityIdRange(0, 100)).isEmpty());
    // flatSetOfMapKeys gives the keys in ascending order.
    EXPECT_EQ(flatSetOfMapKeys(map).values(), QList<qint64>({1, 5, 7, 12}));
    EXPECT_EQ(EntityIdToLastModifiedMap({{3, 1000}, {7, 2500}}).toString(), "EntityIdToLastModifiedMap[3:1000, 7:2500]");
}

TEST(EntityPageList, PagesOfTheWorkedExample)
{
    const EntityIdToLastModifiedMap map{{1, 1000}, {2, 2000}, {3, 3000}};
    // With page size 2, three entries make one full page and one page of a single entry.
    const EntityPageList pages = EntityPageList::fromEntityIdToLastModifiedMap(map, 2);
    ASSERT_EQ(pages.size(), 2);
    // id 1, time 1000 (0x3E8), id 2, time 2000 (0x7D0), little-endian.
    const QByteArray firstPageInput = hexBytes("0100000000000000 E803000000000000 0200000000000000 D007000000000000");
    EXPECT_EQ(pages.at(0), EntityPage(1, 2, sha1(firstPageInput)));
    EXPECT_EQ(pages.at(1), EntityPage(3, 3, sha1(hexBytes("0300000000000000 B80B000000000000"))));
    // The list checksum hashes the page checksums concatenated in page order.
    EXPECT_EQ(pages.checksum(), sha1(pages.at(0).checksum() + pages.at(1).checksum()));
    EXPECT_EQ(pages.toString(), "EntityPageList[{1-2:" + QString::fromLatin1(pages.at(0).checksum().toHex())
                                    + "}, {3-3:" + QString::fromLatin1(pages.at(1).checksum().toHex()) + "}]");
}

TEST(EntityPageList, PageSizes)
{
    EntityIdToLastModifiedMap five;
    for (qint64 id = 1; id <= 5; ++id)
        five.insert(id, id * 100);
    // Measures a page by its id span, which equals its entry count here only because the ids run 1
    // to 5 without gaps.
    const auto sizes = [](const EntityPageList& pages) {
        QList<qint64> result;
        for (const EntityPage& page : pages)
            result.append(page.lastEntityId() - page.firstEntityId() + 1);
        return result;
    };
    EXPECT_EQ(sizes(EntityPageList::fromEntityIdToLastModifiedMap(five, 2)), QList<qint64>({2, 2, 1}));
    // A page size of 0 or below acts as 1, putting each entry on its own page; a size above the
    // entry count gives one page.
    EXPECT_EQ(sizes(EntityPageList::fromEntityIdToLastModifiedMap(five, 0)), QList<qint64>({1, 1, 1, 1, 1}));
    EXPECT_EQ(sizes(EntityPageList::fromEntityIdToLastModifiedMap(five, -3)), QList<qint64>({1, 1, 1, 1, 1}));
    EXPECT_EQ(sizes(EntityPageList::fromEntityIdToLastModifiedMap(five, 100)), QList<qint64>({5}));
    EXPECT_TRUE(EntityPageList::fromEntityIdToLastModifiedMap({}, 10).isEmpty());
}

TEST(EntityPageList, Checksums)
{
    const EntityPageList empty;
    // Even an empty list has a fixed 20-byte checksum rather than an empty one.
    EXPECT_EQ(empty.checksum().toHex(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(empty.toString(), "EntityPageList[]");

    // Swapping two entries' times changes the page checksum.
    const EntityPageList a = EntityPageList::fromEntityIdToLastModifiedMap({{1, 10}, {2, 20}}, 10);
    const EntityPageList b = EntityPageList::fromEntityIdToLastModifiedMap({{1, 20}, {2, 10}}, 10);
    EXPECT_NE(a.at(0).checksum(), b.at(0).checksum());

    // The list checksum ignores the page ids.
    const EntityPageList c{EntityPage(1, 2, "x"), EntityPage(3, 4, "y")};
    const EntityPageList d{EntityPage(7, 8, "x"), EntityPage(9, 9, "y")};
    EXPECT_EQ(c.checksum(), d.checksum());
}

} // namespace
