/*
 * Exercises the handlers that read and write permission layers, calling them directly through
 * answer with a HandlerScope for the requester. The layers tested are the personal one on a
 * membership or user, the specific one on a room, and the basic server-wide ones for global,
 * public room and private room permissions. Each test checks that only the permission field
 * changes, and that neighbouring flags, names and properties survive the write. It also checks the
 * error text for an unknown user, room or membership, and which engine events a write emits.
 */
#include "HandlerTestFixture.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "handlers/permissions/PermissionSettingRequests.h"
#include "room/UserToRoomRelation.h"
#include "user/User.h"

namespace handler_test {

using namespace network_message_processor_impl;

namespace {

// The admin moderates the public room, the member belongs to both rooms, the outsider belongs to
// neither, and room 99 is never created.
constexpr qint64 kLayersAdmin = 1;
constexpr qint64 kLayerMember = 7;
constexpr qint64 kLayersOutsider = 8;
constexpr qint64 kLayersPublicRoom = 12;
constexpr qint64 kLayersPrivateRoom = 13;
constexpr qint64 kNoSuchRoom = 99;

using client_server_protocol::ResponseError;

// One field is set to Denied and every other field keeps its default state.
RoomPermissions postingDenied()
{
    RoomPermissions permissions;
    permissions.m_canSendTextMessagesInMainThread = PermissionState::Denied;
    return permissions;
}

class PermissionSettingTest : public HandlerTest {
protected:
    void SetUp() override
    {
        HandlerTest::SetUp();
        addUser(kLayersAdmin, true);
        addUser(kLayerMember);
        addUser(kLayersOutsider);
        addRoom(kLayersPublicRoom, RoomType::Public, {kLayersAdmin, kLayerMember}, {kLayersAdmin});
        addRoom(kLayersPrivateRoom, RoomType::Private, {kLayersAdmin, kLayerMember});
    }

    UserToRoomRelation membership(qint64 userId, qint64 roomId) const
    {
        return m_engine->userToRoomRelationEngine()->getUserToRoomRelation(userId, roomId);
    }
};

} // namespace

TEST_F(PermissionSettingTest, PersonalRoomLayerReplacesOnlyThePermissionsOfAMembership)
{
    // Three unrelated flags are set on the membership first, so the test can see that the handler
    // replaces only the permission layer.
    UserToRoomRelationProperties flags = membership(kLayerMember, kLayersPublicRoom).properties();
    flags.m_isArchived = true;
    flags.m_isPinned = true;
    flags.m_isNotificationsMuted = true;
    m_engine->userToRoomRelationEngine()->updateUserToRoomRelation(UserToRoomRelation(kLayerMember, kLayersPublicRoom, flags));

    EXPECT_EQ(answer(scope(kLayersAdmin), SetPersonalRoomPermissionsRequest(1, kLayerMember, kLayersPublicRoom, postingDenied()))
                  ->error(),
              ResponseError());
    const UserToRoomRelationProperties stored = membership(kLayerMember, kLayersPublicRoom).properties();
    EXPECT_EQ(stored.m_personalRoomPermissions, postingDenied());
    EXPECT_TRUE(stored.m_isArchived);
    EXPECT_TRUE(stored.m_isPinned);
    EXPECT_TRUE(stored.m_isNotificationsMuted);
    // The member was never made moderator, and the permission write must not set that flag either.
    EXPECT_FALSE(stored.m_isModerator);

    // Drains the events of the successful write, so the next check sees only what the failing
    // request caused.
    takeEvents();
    EXPECT_EQ(answer(scope(kLayersAdmin), SetPersonalRoomPermissionsRequest(2, kLayersOutsider, kLayersPublicRoom, postingDenied()))
                  ->error(),
              ResponseError(QStringLiteral("UserToRoomRelation not found by userId=8 and roomId=12.")));
    EXPECT_TRUE(takeEvents().isEmpty());
}

TEST_F(PermissionSettingTest, PersonalGlobalLayerChangesTheLayerAndTheTimeOnly)
{
    const User before = m_engine->userEngine()->getUserByUserId(kLayerMember);
    EXPECT_EQ(answer(scope(kLayersAdmin), SetPersonalGlobalPermissionsRequest(1, kLayerMember, GlobalPermissions::allDenied()))
                  ->error(),
              ResponseError());
    const User after = m_engine->userEngine()->getUserByUserId(kLayerMember);
    UserProperties expected = before.properties();
    expected.m_personalGlobalPermissions = GlobalPermissions::allDenied();
    // The expected properties are the old ones with only the personal global layer swapped, so any
    // other change fails the comparison.
    EXPECT_EQ(after.properties(), expected);
    EXPECT_EQ(after.passwordHash(), before.passwordHash());
    // The modification time must move forward, while the password hash stays as it was.
    EXPECT_GT(after.lastModifiedUtcMillis(), before.lastModifiedUtcMillis());
    // User 99 does not exist, and the answer carries the engine's standard not-found text for that
    // id.
    EXPECT_EQ(answer(scope(kLayersAdmin), SetPersonalGlobalPermissionsRequest(2, 99, GlobalPermissions()))->error(),
              ResponseError(EngineUtil::userNotFoundText(99)));
}

TEST_F(PermissionSettingTest, SpecificLayerIsStoredForAnyRoomTypeKeepingTheRoomsSettings)
{
    for (const qint64 roomId : {kLayersPublicRoom, kLayersPrivateRoom}) {
        SCOPED_TRACE(roomId);
        RoomProperties properties = m_engine->roomEngine()->getRoomByRoomId(roomId).properties();
        properties.m_autoAddNewUsersToThisRoom = true;
        // The room is rewritten with modification time 2 and auto-add switched on. The later
        // checks then show the handler kept auto-add and stamped a time newer than 2.
        const Room room = m_engine->roomEngine()->getRoomByRoomId(roomId);
        m_engine->roomEngine()->updateRoom(
            Room(roomId, room.roomType(), room.roomName(), properties, room.createdUtcMillis(), 2));
        EXPECT_EQ(answer(scope(kLayersAdmin), SetSpecificRoomPermissionsRequest(1, roomId, postingDenied()))->error(),
                  ResponseError());
        const Room stored = m_engine->roomEngine()->getRoomByRoomId(roomId);
        EXPECT_EQ(stored.properties().m_specificRoomPermissions, postingDenied());
        EXPECT_TRUE(stored.properties().m_autoAddNewUsersToThisRoom);
        EXPECT_EQ(stored.roomName(), room.roomName());
        EXPECT_GT(stored.lastModifiedUtcMillis(), 2);
    }
    EXPECT_EQ(answer(scope(kLayersAdmin), SetSpecificRoomPermissionsRequest(2, kNoSuchRoom, postingDenied()))->error(),
              ResponseError(EngineUtil::roomNotFoundText(kNoSuchRoom)));
}

TEST_F(PermissionSettingTest, BasicLayersReadInheritedAsGrantedAndAnnounceOnlyAChange)
{
    const HandlerScope admin = scope(kLayersAdmin);
    // With nothing stored yet, all three basic layers read back as all granted.
    EXPECT_EQ(answer(admin, BasicGlobalPermissionsRequest(1))->basicGlobalPermissions(),
              GlobalPermissions::allGranted());
    EXPECT_EQ(answer(admin, BasicPublicRoomPermissionsRequest(2))->basicPublicRoomPermissions(),
              RoomPermissions::allGranted());
    EXPECT_EQ(answer(admin, BasicPrivateRoomPermissionsRequest(3))->basicPrivateRoomPermissions(),
              RoomPermissions::allGranted());

    // Posting denied, everything else Inherited: read back as Granted.
    EXPECT_EQ(answer(admin, SetBasicPublicRoomPermissionsRequest(4, postingDenied()))->error(), ResponseError());
    // The stored layer denies posting and leaves the rest Inherited, so the read combines them:
    // posting Denied and every other field Granted.
    RoomPermissions expected = RoomPermissions::allGranted();
    expected.m_canSendTextMessagesInMainThread = PermissionState::Denied;
    EXPECT_EQ(answer(admin, BasicPublicRoomPermissionsRequest(5))->basicPublicRoomPermissions(), expected);
    // The first write of a new value emits exactly one server property event.
    EXPECT_EQ(takeEvents(), QStringList{QStringLiteral("ServerPropertyChangedEngineEvent")});
    EXPECT_EQ(answer(admin, SetBasicPublicRoomPermissionsRequest(6, postingDenied()))->error(), ResponseError());
    // Writing the same layer again changes nothing and emits no event.
    EXPECT_TRUE(takeEvents().isEmpty());

    EXPECT_EQ(answer(admin, SetBasicPrivateRoomPermissionsRequest(7, RoomPermissions::allDenied()))->error(),
              ResponseError());
    // An all-denied layer has no Inherited fields, so it reads back unchanged.
    EXPECT_EQ(answer(admin, BasicPrivateRoomPermissionsRequest(8))->basicPrivateRoomPermissions(),
              RoomPermissions::allDenied());
    EXPECT_EQ(answer(admin, SetBasicGlobalPermissionsRequest(9, GlobalPermissions::allDenied()))->error(),
              ResponseError());
    EXPECT_EQ(answer(admin, BasicGlobalPermissionsRequest(10))->basicGlobalPermissions(),
              GlobalPermissions::allDenied());
}

} // namespace handler_test
