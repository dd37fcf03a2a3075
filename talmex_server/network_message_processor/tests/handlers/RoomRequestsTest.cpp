/*
 * Runs the room handlers directly through answer with a HandlerScope. A shared fixture provides
 * three users, a public room of two with one moderator, and a second public room holding only the
 * stranger. Two table-driven tests cover the room-wide settings and the per-membership flags, with
 * a write of the current value, a write of the opposite value and a write to a room or membership
 * that is missing. The remaining tests cover adding and removing members, creating, renaming,
 * deleting and cloning rooms, and the trimming of a rooms-by-ids answer to one response frame.
 */
#include "HandlerTestFixture.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "handlers/rooms/RoomRequests.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"

#include <functional>

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

// Users 1 to 3 and rooms 10 and 11. Room 11 holds only the stranger, so users 1 and 2 have no
// membership there.
constexpr qint64 kRoomUser = 1;
constexpr qint64 kRoomModerator = 2;
constexpr qint64 kStranger = 3;
constexpr qint64 kPublic = 10;
constexpr qint64 kStrangersRoom = 11;

using client_server_protocol::Response;
using client_server_protocol::ResponseError;

class RoomRequestsTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kRoomUser);
        addUser(kRoomModerator);
        addUser(kStranger);
        addRoom(kPublic, RoomType::Public, {kRoomUser, kRoomModerator}, {kRoomModerator});
        addRoom(kStrangersRoom, RoomType::Public, {kStranger});
    }

    Room room(qint64 roomId) const { return m_engine->roomEngine()->getRoomByRoomId(roomId); }
    UserToRoomRelation membership(qint64 userId, qint64 roomId) const
    {
        return m_engine->userToRoomRelationEngine()->getUserToRoomRelation(userId, roomId);
    }
};

} // namespace

TEST_F(RoomRequestsTest, RoomSettingsWriteOnlyAChange)
{
    // One row per boolean room setting: a label for failure output, a call of the handler, and a
    // reader of the stored setting.
    struct Row {
        const char* what;
        std::function<std::unique_ptr<Response>(qint64 roomId, bool value)> run;
        std::function<bool(const RoomProperties&)> read;
    };
    const HandlerScope moderator = scope(kRoomModerator);
    const Row rows[] = {
        {"auto-add",
         [&](qint64 roomId, bool value) { return answer(moderator, SetAutoAddNewUsersToRoomRequest(1, roomId, value)); },
         [](const RoomProperties& p) { return p.m_autoAddNewUsersToThisRoom; }},
        {"self-add",
         [&](qint64 roomId, bool value) { return answer(moderator, SetCanUsersSelfAddToRoomRequest(1, roomId, value)); },
         [](const RoomProperties& p) { return p.m_canUserSelfAddToThisRoom; }},
        {"self-remove",
         [&](qint64 roomId, bool value) {
             return answer(moderator, SetCanUsersSelfRemoveFromRoomRequest(1, roomId, value));
         },
         [](const RoomProperties& p) { return p.m_canUserSelfRemoveFromThisRoom; }},
    };
    // For each setting, writing the current value emits no event. Writing its opposite stores it
    // and emits one RoomUpdatedEngineEvent, and room 999 is answered with the room-not-found text.
    for (const Row& row : rows) {
        const bool current = row.read(room(kPublic).properties());
        EXPECT_EQ(row.run(kPublic, current)->error(), ResponseError()) << row.what;
        EXPECT_TRUE(takeEvents().isEmpty()) << row.what;
        EXPECT_EQ(row.run(kPublic, !current)->error(), ResponseError()) << row.what;
        EXPECT_EQ(row.read(room(kPublic).properties()), !current) << row.what;
        EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("RoomUpdatedEngineEvent")}) << row.what;
        EXPECT_EQ(row.run(999, true)->error().errorText(), EngineUtil::roomNotFoundText(999)) << row.what;
    }
}

TEST_F(RoomRequestsTest, MembershipFlagsAreWrittenAlsoWhenUnchanged)
{
    // Like the table above, but for per-membership flags. flagOwner is the user whose membership
    // holds the flag, which is not always the requester.
    struct Row {
        const char* what;
        qint64 flagOwner;
        std::function<std::unique_ptr<Response>(qint64 roomId, bool value)> run;
        std::function<bool(const UserToRoomRelationProperties&)> read;
    };
    const HandlerScope user = scope(kRoomUser);
    const Row rows[] = {
        {"archived", kRoomUser,
         [&](qint64 roomId, bool value) { return answer(user, SetRoomArchivedRequest(1, roomId, value)); },
         [](const UserToRoomRelationProperties& p) { return p.m_isArchived; }},
        {"pinned", kRoomUser,
         [&](qint64 roomId, bool value) { return answer(user, SetRoomPinnedRequest(1, roomId, value)); },
         [](const UserToRoomRelationProperties& p) { return p.m_isPinned; }},
        {"muted", kRoomUser,
         [&](qint64 roomId, bool value) { return answer(user, SetRoomNotificationsMutedRequest(1, roomId, value)); },
         [](const UserToRoomRelationProperties& p) { return p.m_isNotificationsMuted; }},
        {"moderator of the target", kRoomModerator,
         [&](qint64 roomId, bool value) {
             // The request targets the moderator's membership, so the row reads that user's flag
             // rather than the requester's.
             return answer(user, SetPublicRoomModeratorRequest(1, roomId, kRoomModerator, value));
         },
         [](const UserToRoomRelationProperties& p) { return p.m_isModerator; }},
    };
    // Unlike room settings, writing the current value still emits one
    // UserToRoomRelationUpdatedEngineEvent.
    for (const Row& row : rows) {
        const bool current = row.read(membership(row.flagOwner, kPublic).properties());
        EXPECT_EQ(row.run(kPublic, current)->error(), ResponseError()) << row.what;
        EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("UserToRoomRelationUpdatedEngineEvent")}) << row.what;
        // Its answer is not checked; the read on the next line confirms the new value.
        row.run(kPublic, !current);
        EXPECT_EQ(row.read(membership(row.flagOwner, kPublic).properties()), !current) << row.what;
        // The flag owner has no membership in room 11, so the error names that owner and room 11.
        EXPECT_EQ(row.run(kStrangersRoom, true)->error().errorText(),
                  EngineUtil::userToRoomRelationNotFoundText(row.flagOwner, kStrangersRoom))
            << row.what;
        // Drains this row's events so the next row starts from an empty list.
        takeEvents();
    }
}

TEST_F(RoomRequestsTest, AddingAndRemovingMembers)
{
    EXPECT_EQ(answer(scope(kRoomModerator), AddUserToPublicRoomRequest(1, kStranger, kPublic))->error(),
              ResponseError());
    EXPECT_FALSE(membership(kStranger, kPublic).isNull());
    // Adding again changes nothing and still answers NoError.
    EXPECT_EQ(answer(scope(kRoomModerator), AddUserToPublicRoomRequest(1, kStranger, kPublic))->error(),
              ResponseError());

    EXPECT_EQ(answer(scope(kRoomModerator), RemoveUserFromPublicRoomRequest(2, kStranger, kPublic))->error(),
              ResponseError());
    EXPECT_TRUE(membership(kStranger, kPublic).isNull());
    // A second removal fails with this fixed text instead of a not-found error.
    EXPECT_EQ(answer(scope(kRoomModerator), RemoveUserFromPublicRoomRequest(2, kStranger, kPublic))->error().errorText(),
              QStringLiteral("User already removed from room"));
}

TEST_F(RoomRequestsTest, AddingToSeveralRoomsAnswersTheRoomsAsAsked)
{
    // The user is in room 10 already; that room is answered all the same.
    addRoom(12, RoomType::Public, {kRoomModerator});
    // The user is asked into rooms 12 and 10; the answer lists 10 before 12 and includes 10, where
    // the user already was.
    const auto response =
        answer(scope(kRoomModerator), AddUserToPublicRoomsRequest(3, kRoomUser, FlatSet<qint64>({12, kPublic})));
    EXPECT_EQ(response->userAddedToRoomIds(), (QList<qint64>{kPublic, 12}));
    EXPECT_FALSE(membership(kRoomUser, 12).isNull());
}

TEST_F(RoomRequestsTest, CreatingAPublicRoomMakesTheRequesterItsModerator)
{
    // A name of only spaces and a tab counts as empty.
    EXPECT_EQ(answer(scope(kRoomUser), CreatePublicRoomRequest(4, QStringLiteral(" \t ")))->error().errorText(),
              QStringLiteral("Room name is empty."));
    // Surrounding spaces are trimmed, so "  Lobby " is stored as "Lobby".
    const auto response = answer(scope(kRoomUser), CreatePublicRoomRequest(4, QStringLiteral("  Lobby ")));
    ASSERT_EQ(response->error(), ResponseError());
    const Room created = room(response->createdRoomId());
    EXPECT_EQ(created.roomName(), QStringLiteral("Lobby"));
    EXPECT_EQ(created.roomType(), RoomType::Public);
    EXPECT_TRUE(membership(kRoomUser, created.roomId()).properties().m_isModerator);
}

TEST_F(RoomRequestsTest, RenamingTakesTheNameAsCreationDoesAndDeletingNeedsTheRoom)
{
    const QString before = room(kPublic).roomName();
    // Both the null string and a whitespace-only one are refused, and the stored name stays
    // unchanged.
    for (const QString& empty : {QString(), QStringLiteral(" \t ")}) {
        EXPECT_EQ(answer(scope(kRoomModerator), RenamePublicRoomRequest(5, kPublic, empty))->error().errorText(),
                  QStringLiteral("Room name is empty."));
        EXPECT_EQ(room(kPublic).roomName(), before);
    }
    EXPECT_EQ(answer(scope(kRoomModerator), RenamePublicRoomRequest(5, kPublic, QStringLiteral(" Hall ")))->error(),
              ResponseError());
    EXPECT_EQ(room(kPublic).roomName(), QStringLiteral("Hall"));
    EXPECT_EQ(answer(scope(kRoomModerator), RenamePublicRoomRequest(5, 999, QStringLiteral("x")))->error().errorText(),
              EngineUtil::roomNotFoundText(999));

    EXPECT_EQ(answer(scope(kRoomModerator), DeleteRoomRequest(6, 999))->error().errorText(),
              EngineUtil::roomNotFoundText(999));
    EXPECT_EQ(answer(scope(kRoomModerator), DeleteRoomRequest(6, kPublic))->error(), ResponseError());
    EXPECT_TRUE(room(kPublic).isNull());
}

TEST_F(RoomRequestsTest, APrivateRoomIsReopenedOnlyAfterItWasAbandoned)
{
    // A private room with the stranger; its id is needed to check the reopen below.
    const auto created = answer(scope(kRoomUser), CreatePrivateRoomRequest(7, kStranger));
    ASSERT_EQ(created->error(), ResponseError());
    const qint64 privateRoomId = created->createdRoomId();
    EXPECT_EQ(room(privateRoomId).roomType(), RoomType::Private);

    // While the room is still open, asking again fails with this state text.
    EXPECT_EQ(answer(scope(kRoomUser), CreatePrivateRoomRequest(7, kStranger))->error().errorText(),
              QStringLiteral("UserToRoomRelationState::Abandoned expected"));

    // The requester pins and then archives the room. After that the same request succeeds with the
    // old room id and resets the requester's flags to defaults, so the pin does not survive.
    answer(scope(kRoomUser), SetRoomPinnedRequest(8, privateRoomId, true));
    answer(scope(kRoomUser), SetRoomArchivedRequest(8, privateRoomId, true));
    const auto reopened = answer(scope(kRoomUser), CreatePrivateRoomRequest(7, kStranger));
    EXPECT_EQ(reopened->createdRoomId(), privateRoomId);
    EXPECT_EQ(membership(kRoomUser, privateRoomId).properties(), UserToRoomRelationProperties());
}

TEST_F(RoomRequestsTest, AClonedRoomTakesTheMembersWithTheRequesterAsModerator)
{
    answer(scope(kRoomUser), SetRoomPinnedRequest(1, kPublic, true));
    // Unlike create and rename, cloning keeps the name untrimmed.
    const auto response = answer(scope(kRoomUser), ClonePublicRoomRequest(9, kPublic, QStringLiteral(" copy ")));
    ASSERT_EQ(response->error(), ResponseError());
    const qint64 cloneId = response->createdRoomId();
    EXPECT_EQ(room(cloneId).roomName(), QStringLiteral(" copy "));
    EXPECT_TRUE(membership(kRoomUser, cloneId).properties().m_isModerator);
    // The requester's pin is copied from the source membership.
    EXPECT_TRUE(membership(kRoomUser, cloneId).properties().m_isPinned);
    // The source room's moderator stays a moderator in the clone, and the stranger, who was not in
    // room 10, is not added.
    EXPECT_TRUE(membership(kRoomModerator, cloneId).properties().m_isModerator);
    EXPECT_TRUE(membership(kStranger, cloneId).isNull());

    EXPECT_EQ(answer(scope(kRoomUser), ClonePublicRoomRequest(9, 999, QStringLiteral("x")))->error().errorText(),
              EngineUtil::roomNotFoundText(999));
    // A room left without members cannot be cloned: no id of a room that
    // was never made.
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(kStranger, kStrangersRoom);
    // Room 11 has lost its only member, so the clone fails and reports -1 as the created room id.
    const auto empty = answer(scope(kRoomUser), ClonePublicRoomRequest(9, kStrangersRoom, QStringLiteral("x")));
    EXPECT_EQ(empty->error().errorText(), QStringLiteral("Cannot create room in database."));
    EXPECT_EQ(empty->createdRoomId(), -1);
}

TEST_F(RoomRequestsTest, RoomsByIdsAreOnlyTheRequestersWithAllTheirMembers)
{
    // Room 11 belongs to the stranger and room 999 does not exist, so only room 10 comes back,
    // with the relations of both of its members.
    const auto response =
        answer(scope(kRoomUser), RoomsByRoomIdsRequest(10, FlatSet<qint64>({kPublic, kStrangersRoom, 999})));
    ASSERT_EQ(response->rooms().size(), 1);
    EXPECT_EQ(response->rooms().rooms().first().roomId(), kPublic);
    EXPECT_EQ(response->userToRoomRelations().userIds().values(), (QList<qint64>{kRoomUser, kRoomModerator}));
    EXPECT_EQ(response->userToRoomRelations().roomIds().values(), QList<qint64>{kPublic});
}

// Room names have no length limit: rooms renamed with megabytes make an
// answer beyond the 8 MiB frame a client reads, unless it keeps the leading
// rooms that fit, each with all its members.
TEST_F(RoomRequestsTest, RoomsByIdsStayWithinOneFrame)
{
    // Three names of 3,500,000 characters each add up to more than 10 million characters, and the
    // test expects only two rooms to fit.
    const QString longName(3500000, QLatin1Char('r'));
    QList<qint64> roomIds;
    for (int i = 0; i < 3; ++i) {
        const auto created = answer(scope(kRoomUser), CreatePublicRoomRequest(1, QStringLiteral("r")));
        roomIds.append(created->createdRoomId());
        answer(scope(kRoomUser), RenamePublicRoomRequest(2, created->createdRoomId(), longName));
    }
    const auto response = answer(scope(kRoomUser), RoomsByRoomIdsRequest(3, FlatSet<qint64>(roomIds)));
    // The serialized answer must not exceed kMaxResponseFrameDataLength.
    EXPECT_LE(response->toByteArray(false).size(), kMaxResponseFrameDataLength);
    EXPECT_EQ(response->rooms().size(), 2);
    EXPECT_EQ(response->rooms().rooms().first().roomId(), roomIds.first());
    // Memberships come only for the kept rooms, so the third room's relations are dropped together
    // with it.
    EXPECT_EQ(response->userToRoomRelations().roomIds().values(), roomIds.mid(0, 2));
}

} // namespace handler_test
