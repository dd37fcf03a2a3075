/*
 * Checks the UsersToRoomsChart checksum, a SHA-1 over a null flag byte, the target user id and the
 * user and room id-to-time pairs, and shows that it also changes with the user-to-room relations.
 * toString gives the size of each collection, not its contents.
 */
#include "pages/UsersToRoomsChart.h"
#include "room/UserToRoomRelation.h"

#include "support/Bytes.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace {

TEST(UsersToRoomsChart, ChecksumInput)
{
    const UsersToRoomsChart chart(5, {{1, 100}}, {{2, 200}}, UserToRoomRelationSet());
    // The flag byte comes first, then the target id, the user pair and the room pair in
    // constructor order; the empty relation set adds no bytes.
    const QByteArray input = hexBytes("00  0500000000000000  0100000000000000 6400000000000000"
                                      "0200000000000000 C800000000000000");
    EXPECT_EQ(chart.checksum(), QCryptographicHash::hash(input, QCryptographicHash::Sha1));

    // The null flag is the first byte: a null chart differs from a non-null one
    // with the same values.
    const UsersToRoomsChart emptyChart(0, {}, {}, UserToRoomRelationSet());
    EXPECT_NE(UsersToRoomsChart().checksum(), emptyChart.checksum());
    // A null chart hashes only its flag and a zeroed id, with no pairs.
    EXPECT_EQ(UsersToRoomsChart().checksum(),
              QCryptographicHash::hash(hexBytes("01 0000000000000000"), QCryptographicHash::Sha1));
}

TEST(UsersToRoomsChart, ChecksumFollowsMembershipsAndTimes)
{
    UserToRoomRelationProperties pinned;
    pinned.m_isPinned = true;
    const UserToRoomRelationSet plain({UserToRoomRelation(5, 2, UserToRoomRelationProperties())});
    const UserToRoomRelationSet changed({UserToRoomRelation(5, 2, pinned)});
    const UsersToRoomsChart a(5, {{5, 1}}, {{2, 1}}, plain);
    EXPECT_EQ(a.checksum(), UsersToRoomsChart(5, {{5, 1}}, {{2, 1}}, plain).checksum());
    // A relation with the same ids but another property, here pinned, changes the checksum.
    EXPECT_NE(a.checksum(), UsersToRoomsChart(5, {{5, 1}}, {{2, 1}}, changed).checksum());
    EXPECT_NE(a.checksum(), UsersToRoomsChart(5, {{5, 2}}, {{2, 1}}, plain).checksum());
    EXPECT_NE(a.checksum(), UsersToRoomsChart(5, {{5, 1}}, {}, plain).checksum());

    EXPECT_EQ(a.toString(), "UsersToRoomsChart[m_targetUserId=5, m_userIdToLastModifiedPairs.size()=1, "
                            "m_roomIdToLastModifiedPairs.size()=1, m_userToRoomRelations.size()=1]");
    EXPECT_EQ(UsersToRoomsChart().toString(), "UsersToRoomsChart[Null]");
}

} // namespace
