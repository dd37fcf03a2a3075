/*
 * Tests the room records. RoomProperties and UserToRoomRelationProperties round-trip through byte
 * forms whose size does not depend on the values, and they fall back to defaults on short, empty
 * or mistyped input. Room and UserToRoomRelation have null forms and text output, while RoomSet
 * and UserToRoomRelationSet keep members sorted by id and collapse duplicates. The helpers in the
 * anonymous namespace build non-default properties, so a round trip proves more than the defaults.
 * pairsOf flattens a relation set into (user, room) pairs in iteration order, so ordering can be
 * compared as one list.
 */
#include "room/Room.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "serialization/ArgMap.h"
#include "support/Bytes.h"

#include "TestUtil.h"

#include <gtest/gtest.h>

namespace {
// Every flag differs from its default, including self-removal turned off, and two room rights are
// set to opposite states.
RoomProperties someRoomProperties()
{
    RoomProperties p;
    p.m_specificRoomPermissions.m_canSendNudge = PermissionState::Denied;
    p.m_specificRoomPermissions.m_canCreateIssues = PermissionState::Granted;
    p.m_autoAddNewUsersToThisRoom = true;
    p.m_canUserSelfAddToThisRoom = true;
    p.m_canUserSelfRemoveFromThisRoom = false;
    return p;
}

UserToRoomRelationProperties someRelationProperties()
{
    UserToRoomRelationProperties p;
    p.m_isModerator = true;
    p.m_isPinned = true;
    p.m_personalRoomPermissions = RoomPermissions::allGranted();
    return p;
}

// Default properties only: the set tests care about the id pair.
UserToRoomRelation relation(qint64 userId, qint64 roomId)
{
    return UserToRoomRelation(userId, roomId, UserToRoomRelationProperties());
}

QList<std::pair<qint64, qint64>> pairsOf(const UserToRoomRelationSet& set)
{
    QList<std::pair<qint64, qint64>> pairs;
    for (const UserToRoomRelation& r : set.relations())
        pairs.append({r.userId(), r.roomId()});
    return pairs;
}
} // namespace

TEST(RoomPropertiesTest, DefaultsAndByteForm)
{
    const RoomProperties defaults;
    EXPECT_EQ(defaults.m_specificRoomPermissions, RoomPermissions());
    EXPECT_FALSE(defaults.m_autoAddNewUsersToThisRoom);
    EXPECT_FALSE(defaults.m_canUserSelfAddToThisRoom);
    // Self-removal is the one flag that defaults to true, which is why the reading cases and the
    // truncation sweep watch it.
    EXPECT_TRUE(defaults.m_canUserSelfRemoveFromThisRoom);

    for (const RoomProperties& p : {defaults, someRoomProperties()}) {
        const QByteArray bytes = p.toByteArray();
        // The default and the changed properties both encode to 283 bytes, so the size does not
        // depend on the values.
        EXPECT_EQ(bytes.size(), 283);
        EXPECT_EQ(bytes.left(8), hexBytes("04 01 00 18 F5 00 00 00"));
        EXPECT_EQ(bytes.mid(8, 5), hexBytes("18 F0 00 00 00"));
        // The embedded room permissions are copied as their own encoding of 240 bytes, starting at
        // offset 13.
        EXPECT_EQ(bytes.mid(13, 240), p.m_specificRoomPermissions.toByteArray());
        EXPECT_EQ(RoomProperties::fromByteArray(bytes), p);
    }
    // The trailing 30 bytes are pinned exactly; 13 + 240 + 30 makes up the 283.
    EXPECT_EQ(someRoomProperties().toByteArray().right(30),
              hexBytes("04 02 00 18 02 00 00 00 01 01  04 03 00 18 02 00 00 00 01 01"
                       "04 04 00 18 02 00 00 00 01 00"));
}

TEST(RoomPropertiesTest, ReadingTable)
{
    // Each map holds a single entry, so every case isolates how one missing or wrongly typed key
    // is read.
    ArgMap withoutKey4;
    withoutKey4.insert(3, true);
    ArgMap key4False;
    key4False.insert(4, false);
    ArgMap key2Int8;
    key2Int8.insert(2, qint8(1));
    ArgMap key4Int8;
    key4Int8.insert(4, qint8(0));

    RoomProperties selfAdd;
    selfAdd.m_canUserSelfAddToThisRoom = true;
    RoomProperties noSelfRemove;
    noSelfRemove.m_canUserSelfRemoveFromThisRoom = false;

    struct Case {
        const char* what;
        QByteArray bytes;
        RoomProperties expected;
    };
    // A missing key, or a key stored as Int8 instead of bool, keeps its default, and bytes that do
    // not parse give the default properties; none of these cases logs anything.
    const Case cases[] = {
        {"without key 4", withoutKey4.toByteArray(), selfAdd},
        {"empty bytes", QByteArray(), RoomProperties()},
        {"no ArgMap", hexBytes("04 01"), RoomProperties()},
        {"key 4 false", key4False.toByteArray(), noSelfRemove},
        {"key 2 as Int8", key2Int8.toByteArray(), RoomProperties()},
        {"key 4 as Int8 keeps true", key4Int8.toByteArray(), RoomProperties()},
    };
    for (const Case& c : cases) {
        test_support::LogCapture log;
        EXPECT_EQ(RoomProperties::fromByteArray(c.bytes), c.expected) << c.what;
        EXPECT_TRUE(log.messages().isEmpty()) << c.what;
    }
}

TEST(RoomPropertiesTest, TruncationSweep)
{
    const QByteArray bytes = someRoomProperties().toByteArray();
    forEachStrictPrefix(bytes, [](const QByteArray& prefix) {
        const RoomProperties p = RoomProperties::fromByteArray(prefix);
        // Only cuts between entries parse; before key 4 self-removal stays on.
        if (prefix.size() < 273) {
            EXPECT_TRUE(p.m_canUserSelfRemoveFromThisRoom) << prefix.size();
        }
    });
}

TEST(UserToRoomRelationPropertiesTest, ByteForm)
{
    const UserToRoomRelationProperties defaults;
    EXPECT_FALSE(defaults.m_isModerator || defaults.m_isArchived || defaults.m_isPinned
                 || defaults.m_isNotificationsMuted);
    for (const UserToRoomRelationProperties& p : {defaults, someRelationProperties()}) {
        const QByteArray bytes = p.toByteArray();
        // As with the room form, the default and the changed values both encode to 293 bytes.
        EXPECT_EQ(bytes.size(), 293);
        EXPECT_EQ(UserToRoomRelationProperties::fromByteArray(bytes), p);
    }
    // Only the leading 40 bytes are pinned exactly; the rest is covered by the round trip above.
    EXPECT_EQ(someRelationProperties().toByteArray().left(40),
              hexBytes("04 01 00 18 02 00 00 00 01 01  04 02 00 18 02 00 00 00 01 00"
                       "04 03 00 18 02 00 00 00 01 01  04 04 00 18 02 00 00 00 01 00"));
    // A single byte that does not parse yields the default properties rather than an error.
    EXPECT_EQ(UserToRoomRelationProperties::fromByteArray(hexBytes("99")), defaults);
    forEachStrictPrefix(someRelationProperties().toByteArray(), [](const QByteArray& prefix) {
        const UserToRoomRelationProperties p = UserToRoomRelationProperties::fromByteArray(prefix);
        // Every strict prefix is shorter than 293, so for each cut the personal permissions must
        // stay at their default rather than come back partly read.
        if (prefix.size() < 293) {
            EXPECT_EQ(p.m_personalRoomPermissions, RoomPermissions());
        }
    });
}

TEST(RoomTest, NullRoomAndPrinting)
{
    // A default Room is null, reports Private as its type and prints a fixed marker instead of its
    // fields.
    const Room null;
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.roomType(), RoomType::Private);
    EXPECT_EQ(null.toString(), QString("Room[Null]"));

    const Room room(3, RoomType::Public, "General", RoomProperties(), 5, 6);
    const QString text = room.toString();
    // The permission listing in the middle is not compared; only the fields around it and the
    // closing flag of the nested properties are.
    EXPECT_TRUE(text.startsWith("Room[m_roomId=3, m_roomType.name()=Public, m_roomName=General, "
                                "m_properties=RoomProperties[m_specificRoomPermissions=RoomPermissions["))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("m_canUserSelfRemoveFromThisRoom=true], m_createdUtcMillis=5, "
                              "m_lastModifiedUtcMillis=6]"))
        << text.toStdString();

    const UserToRoomRelation relation;
    EXPECT_TRUE(relation.isNull());
    EXPECT_EQ(relation.userId(), 0);
    EXPECT_EQ(relation.roomId(), 0);
    EXPECT_EQ(relation.properties(), UserToRoomRelationProperties());
}

TEST(RoomSetTest, SortedLookupsAndPrinting)
{
    // Two rooms share id 5 and the set keeps one of them; roomIds comes back ascending whatever
    // the insertion order.
    RoomSet set({Room(5, RoomType::Public, "five", {}, 0, 0), Room(2, RoomType::Private, "two", {}, 0, 0),
                 Room(5, RoomType::Public, "again", {}, 0, 0)});
    EXPECT_EQ(set.roomIds().values(), (QList<qint64>{2, 5}));
    set.insert(Room(3, RoomType::Public, "three", {}, 0, 0));
    EXPECT_EQ(set.roomIds().values(), (QList<qint64>{2, 3, 5}));
    EXPECT_EQ(set.getByRoomId(3).roomName(), QString("three"));
    // A missing id gives a null Room, not an error.
    EXPECT_TRUE(set.getByRoomId(4).isNull());
    set.removeByRoomId(2);
    // The filter ignores ids that are absent (9) and repeated (5 twice), and returns each matching
    // room once.
    EXPECT_EQ(set.filterByRoomIds({5, 9, 5}).roomIds().values(), QList<qint64>{5});
    EXPECT_EQ(RoomSet({Room(1, RoomType::Public, "a", {}, 0, 0)}).toString(),
              "RoomSet[" + Room(1, RoomType::Public, "a", {}, 0, 0).toString() + "]");
}

TEST(UserToRoomRelationSetTest, OrderedByUserThenRoom)
{
    // Inserted as (2,1) then (1,9), but iterated by user id first, then by room id.
    UserToRoomRelationSet set({relation(2, 1), relation(1, 9)});
    EXPECT_EQ(pairsOf(set), (QList<std::pair<qint64, qint64>>{{1, 9}, {2, 1}}));
    EXPECT_FALSE(set.find(2, 1).isNull());
    EXPECT_EQ(set.find(2, 1).roomId(), 1);
    EXPECT_TRUE(set.find(2, 9).isNull());

    // Inserting an existing (user, room) pair replaces its properties without growing the set: the
    // size stays 2 and the new moderator flag is visible.
    set.insert(UserToRoomRelation(1, 9, someRelationProperties()));
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.find(1, 9).properties().m_isModerator);
    set.insert(relation(1, 10));
    EXPECT_EQ(pairsOf(set), (QList<std::pair<qint64, qint64>>{{1, 9}, {1, 10}, {2, 1}}));
    set.remove(1, 9);
    // Removing a pair that is not present leaves the set unchanged.
    set.remove(7, 7);
    EXPECT_EQ(pairsOf(set), (QList<std::pair<qint64, qint64>>{{1, 10}, {2, 1}}));
}

TEST(UserToRoomRelationSetTest, IdsAndMembersMap)
{
    const UserToRoomRelationSet set({relation(2, 5), relation(1, 5), relation(1, 3)});
    EXPECT_EQ(set.roomIds().values(), (QList<qint64>{3, 5}));
    EXPECT_EQ(set.userIds().values(), (QList<qint64>{1, 2}));
    // Keys are room ids in ascending order, each mapped to the sorted ids of its users: room 3 has
    // user 1, room 5 has users 1 and 2.
    const IdToIdSetMap map = set.roomIdToUserIdsMap();
    EXPECT_EQ(map.keys(), (QList<qint64>{3, 5}));
    EXPECT_EQ(map.value(3).values(), QList<qint64>{1});
    EXPECT_EQ(map.value(5).values(), (QList<qint64>{1, 2}));

    // Each relation prints as user:room, followed by its properties.
    const QString text = UserToRoomRelationSet({relation(1, 3)}).toString();
    EXPECT_TRUE(text.startsWith("UserToRoomRelationSet[1:3:UserToRoomRelationProperties[m_isModerator=false, "))
        << text.toStdString();
}
