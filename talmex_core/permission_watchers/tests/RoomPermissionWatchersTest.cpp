/*
 * Checks the room permission watchers against a set of fixture users and rooms. Each test names a
 * watcher type and passes expectCases a list of cases: a description, the requesting user, the
 * watcher built by watcherOf with its arguments, the expected granted or denied outcome, and
 * optionally a lambda that changes the fixture database first. Expected denial texts are written
 * out in full, so they pin each watcher's exact wording. Several cases also pin which check wins
 * when more than one would refuse.
 */
#include "PermissionFixture.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "permission_watchers/RoomPermissionWatchers.h"

#include <TestUtil.h>

#include <gtest/gtest.h>

// Opening a private room with another user; the watcher argument is the other user's id.
TEST(RoomPermissionWatchersTest, CreatePrivateRoom)
{
    using namespace fixture;
    using W = CreatePrivateRoomPermissionWatcher;
    // kMember and kMember2 already share a private room, so that request is refused, while an
    // administrator is granted even after the setup creates his room with kOutsider. A target of
    // -1, described as no other user yet, is granted for a plain member.
    expectCases({
        {"a member with a user he has no private room with", kMember, watcherOf<W>(kOutsider), granted()},
        {"with himself", kMember, watcherOf<W>(kMember), denied("Private chat with yourself")},
        {"unknown requester", kMissing, watcherOf<W>(kMember), denied(EngineUtil::userNotFoundText(kMissing))},
        {"suspended administrator", kSuspendedAdmin, watcherOf<W>(kOutsider), denied("UserStatus must be active.")},
        {"the private room exists already", kMember, watcherOf<W>(kMember2), denied()},
        {"an administrator even when it exists", kAdmin, watcherOf<W>(kOutsider), granted(),
         [](FixtureDatabase& db) { db.engine()->roomEngine()->createPrivateRoom(kAdmin, kOutsider); }},
        {"no other user yet", kMember, watcherOf<W>(qint64(-1)), granted()},
        {"the global right denied", kMember, watcherOf<W>(qint64(-1)), denied(),
         [](FixtureDatabase& db) {
             // With the basic right denied, the same -1 request turns from granted into denied, so
             // the right is checked even when no target user is given.
             db.setBasicGlobalRight(&GlobalPermissions::m_canCreatePrivateRoom, PermissionState::Denied);
         }},
    });
}

// Cloning adds its own room and membership checks, and the last clone cases show that a clone is
// also refused wherever creation would be.
TEST(RoomPermissionWatchersTest, CreateAndClonePublicRoom)
{
    using namespace fixture;
    using Create = CreatePublicRoomPermissionWatcher;
    using Clone = ClonePublicRoomPermissionWatcher;
    // Denies the basic public-room creation right; the administrator case under it shows that
    // administrators are still granted.
    const auto denyCreation = [](FixtureDatabase& db) {
        db.setBasicGlobalRight(&GlobalPermissions::m_canCreatePublicRoom, PermissionState::Denied);
    };
    // These watchers answer a suspended requester with "User status must be active." with a blank,
    // unlike the "UserStatus" text elsewhere. The private-room clone case expects the room-type
    // denial rather than the membership one, although kOutsider is no member there.
    expectCases({
        {"create: a member", kMember, watcherOf<Create>(), granted()},
        {"create: unknown requester", kMissing, watcherOf<Create>(), denied(EngineUtil::userNotFoundText(kMissing))},
        {"create: another status text", kSuspendedAdmin, watcherOf<Create>(), denied("User status must be active.")},
        {"create: right denied", kMember, watcherOf<Create>(), denied("Denied by permission settings."), denyCreation},
        {"create: an administrator despite the right", kAdmin, watcherOf<Create>(), granted(), denyCreation},
        {"clone: a member of the public room", kMember, watcherOf<Clone>(kPublicRoom), granted()},
        {"clone: unknown room", kMember, watcherOf<Clone>(kMissing), denied(EngineUtil::roomNotFoundText(kMissing))},
        {"clone: a private room, before membership", kOutsider, watcherOf<Clone>(kPrivateRoom),
         denied("Only Public room can be cloned")},
        {"clone: not a member", kOutsider, watcherOf<Clone>(kPublicRoom),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom))},
        {"clone: then the creation rules", kSuspendedAdmin, watcherOf<Clone>(kPublicRoom),
         denied("User status must be active.")},
        {"clone: creation right denied", kMember, watcherOf<Clone>(kPublicRoom),
         denied("Denied by permission settings."), denyCreation},
    });
}

// Deletion checks the requester, his status and the room first; an administrator is then granted
// without being a member, and otherwise the room type decides.
TEST(RoomPermissionWatchersTest, DeleteRoom)
{
    using namespace fixture;
    using W = DeleteRoomPermissionWatcher;
    // Any member may delete a private room, but a public room needs a moderator; a plain member
    // gets the moderator-or-admin text.
    expectCases({
        {"unknown requester", kMissing, watcherOf<W>(kPublicRoom), denied(EngineUtil::userNotFoundText(kMissing))},
        {"suspended administrator", kSuspendedAdmin, watcherOf<W>(kPublicRoom), denied("UserStatus must be active.")},
        {"unknown room", kAdmin, watcherOf<W>(kMissing), denied(EngineUtil::roomNotFoundText(kMissing))},
        {"an administrator who is no member", kAdmin, watcherOf<W>(kOpenRoom), granted()},
        {"not a member", kOutsider, watcherOf<W>(kPublicRoom),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom))},
        {"any member of a private room", kMember2, watcherOf<W>(kPrivateRoom), granted()},
        {"a moderator of a public room", kModerator, watcherOf<W>(kPublicRoom), granted()},
        {"a plain member of a public room", kMember, watcherOf<W>(kPublicRoom),
         denied("Moderator or admin rights required")},
    });
}

// Reading room content depends on membership alone: the administrator is denied with the
// relation-not-found text like any outsider.
TEST(RoomPermissionWatchersTest, ReadRoomContent)
{
    using namespace fixture;
    using W = ReadRoomContentPermissionWatcher;
    expectCases({
        {"a member", kMember, watcherOf<W>(kPrivateRoom), granted()},
        {"not a member, administrators too", kAdmin, watcherOf<W>(kPrivateRoom),
         denied(EngineUtil::userToRoomRelationNotFoundText(kAdmin, kPrivateRoom))},
    });
}

// Unlike deletion, moderation requires an administrator to be a member too, and a private room is
// refused with a room-type text.
TEST(RoomPermissionWatchersTest, ModeratePublicRoom)
{
    using namespace fixture;
    using W = ModeratePublicRoomPermissionWatcher;
    // The cases trace the order requester, status, room, membership, then room type and role;
    // kAdmin is granted only where he is a member.
    expectCases({
        {"unknown requester", kMissing, watcherOf<W>(kPublicRoom), denied(EngineUtil::userNotFoundText(kMissing))},
        {"suspended administrator", kSuspendedAdmin, watcherOf<W>(kPublicRoom), denied("UserStatus must be active.")},
        {"unknown room", kModerator, watcherOf<W>(kMissing), denied(EngineUtil::roomNotFoundText(kMissing))},
        {"an administrator who is no member", kAdmin, watcherOf<W>(kOpenRoom),
         denied(EngineUtil::userToRoomRelationNotFoundText(kAdmin, kOpenRoom))},
        {"a private room", kMember, watcherOf<W>(kPrivateRoom), denied("The meeting room type expected.")},
        {"a moderator", kModerator, watcherOf<W>(kPublicRoom), granted()},
        {"an administrator who is a member", kAdmin, watcherOf<W>(kPublicRoom), granted()},
        {"a plain member", kMember, watcherOf<W>(kPublicRoom), denied("Moderator or admin rights required")},
    });
}

// Arguments are the room, the target user and whether the target should become moderator.
TEST(RoomPermissionWatchersTest, SetPublicRoomModerator)
{
    using namespace fixture;
    using W = SetPublicRoomModeratorPermissionWatcher;
    // The private-room case first makes the requester a moderator there, so it reaches the
    // room-type denial rather than a role denial. Requests that would not change the target's role
    // are refused, and so is taking the role from the only moderator. Once the setup makes kMember
    // a second moderator, kModerator may lose it.
    expectCases({
        {"a moderator makes a member moderator", kModerator, watcherOf<W>(kPublicRoom, kMember, true), granted()},
        {"requester not a member", kOutsider, watcherOf<W>(kPublicRoom, kMember, true),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom))},
        {"a plain member", kMember, watcherOf<W>(kPublicRoom, kMember2, true),
         denied("Room moderator or Admin privilege required")},
        {"a private room", kMember, watcherOf<W>(kPrivateRoom, kMember2, true),
         denied("Cannot set moderator for private room."),
         [](FixtureDatabase& db) { db.setModerator(kMember, kPrivateRoom, true); }},
        {"target not a member", kModerator, watcherOf<W>(kPublicRoom, kOutsider, true),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom))},
        {"target is moderator already", kAdmin, watcherOf<W>(kPublicRoom, kModerator, true),
         denied("The target user is already moderator")},
        {"target is no moderator already", kAdmin, watcherOf<W>(kPublicRoom, kMember, false),
         denied("The target user is already not moderator")},
        {"the last moderator gives up his role", kModerator, watcherOf<W>(kPublicRoom, kModerator, false),
         denied("Cannot disable the last moderator in this room.")},
        {"one of two moderators loses the role", kAdmin, watcherOf<W>(kPublicRoom, kModerator, false), granted(),
         [](FixtureDatabase& db) { db.setModerator(kMember, kPublicRoom, true); }},
    });
}

// The denials here carry no reason text, but the reasons still reach the log, as the counts at the
// end show.
TEST(RoomPermissionWatchersTest, SetRoomPinnedOrArchivedOrMuted)
{
    using namespace fixture;
    using W = SetRoomPinnedOrArchivedOrMutedPermissionWatcher;
    // LogCapture collects log messages for the whole test, so the counts can be read after all
    // cases have run.
    test_support::LogCapture log;
    expectCases({
        {"a member", kMember, watcherOf<W>(kPrivateRoom), granted()},
        {"unknown room", kMember, watcherOf<W>(kMissing), denied()},
        {"not a member", kOutsider, watcherOf<W>(kPublicRoom), denied()},
    });
    // Each denial is logged once per computation: watcher and clone.
    EXPECT_EQ(log.messages().filter(EngineUtil::roomNotFoundText(kMissing)).size(), 2);
    // The counts are exact, so logging a denial from any further place would push them past 2.
    EXPECT_EQ(log.messages().filter(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom)).size(), 2);
}

// Arguments are the user to add and the room. A moderator may add users, and in a room open to
// self-adding anyone may add anyone.
TEST(RoomPermissionWatchersTest, AddUserToPublicRoom)
{
    using namespace fixture;
    using W = AddUserToPublicRoomPermissionWatcher;
    // Target problems come with texts, a missing user or an existing membership, while a requester
    // who is neither moderator nor in an open room is refused without one.
    expectCases({
        {"a moderator adds a user", kModerator, watcherOf<W>(kOutsider, kPublicRoom), granted()},
        {"anyone adds anyone to a room open to self-adding", kOutsider, watcherOf<W>(kMember2, kOpenRoom), granted()},
        {"neither moderator nor open room", kMember, watcherOf<W>(kOutsider, kPublicRoom), denied()},
        {"unknown user", kModerator, watcherOf<W>(kMissing, kPublicRoom), denied("User is not exists")},
        {"already a member", kModerator, watcherOf<W>(kMember, kPublicRoom), denied("User is already in Room")},
    });
}

// Takes one user and a list of rooms, and reports the first room that refuses.
TEST(RoomPermissionWatchersTest, AddUserToPublicRooms)
{
    using namespace fixture;
    using W = AddUserToPublicRoomsPermissionWatcher;
    // An empty list is granted. In the last case kOpenRoom grants kMember's request, as in the
    // single-room test, and kPublicRoom then refuses a plain member; the denial stays without
    // text. In the third, kMember is already in kPublicRoom, so at the latest that room refuses
    // with its reason.
    expectCases({
        {"no rooms", kMember, watcherOf<W>(kOutsider, QList<qint64>()), granted()},
        {"every room grants", kModerator, watcherOf<W>(kOutsider, QList<qint64>{kPublicRoom, kOpenRoom}), granted()},
        {"the first denial, reason included", kModerator,
         watcherOf<W>(kMember, QList<qint64>{kOpenRoom, kPublicRoom}), denied("User is already in Room")},
        {"the first denial, without reason", kMember, watcherOf<W>(kOutsider, QList<qint64>{kOpenRoom, kPublicRoom}),
         denied()},
    });
}

// Arguments are the user to remove and the room.
TEST(RoomPermissionWatchersTest, RemoveUserFromPublicRoom)
{
    using namespace fixture;
    using W = RemoveUserFromPublicRoomPermissionWatcher;
    // A member may remove only himself, and only while the room allows self-removal. The last
    // moderator cannot be removed even by an administrator. In the closed-room case the reason is
    // not passed on.
    expectCases({
        {"a moderator removes a member", kModerator, watcherOf<W>(kMember2, kPublicRoom), granted()},
        {"a member removes another", kMember, watcherOf<W>(kMember2, kPublicRoom), denied()},
        {"a member removes himself", kMember, watcherOf<W>(kMember, kPublicRoom), granted()},
        {"target not a member", kModerator, watcherOf<W>(kOutsider, kPublicRoom),
         denied(EngineUtil::userToRoomRelationNotFoundText(kOutsider, kPublicRoom))},
        {"the last moderator, by himself", kModerator, watcherOf<W>(kModerator, kPublicRoom),
         denied("Removing last Moderator from Public Room is forbidden")},
        {"the last moderator, by an administrator", kAdmin, watcherOf<W>(kModerator, kPublicRoom),
         denied("Removing last Moderator from Public Room is forbidden")},
        {"self-removal closed, reason not passed on", kMember, watcherOf<W>(kMember, kPublicRoom), denied(),
         [](FixtureDatabase& db) { db.setRoomSelfAddAndRemove(kPublicRoom, false, false); }},
    });
}

// Self-adding and self-removal apply only to public rooms and follow the room's own flags.
// Administrators bypass the flags, and moderators bypass them when removing.
TEST(RoomPermissionWatchersTest, SelfAddAndSelfRemove)
{
    using namespace fixture;
    using Add = CanUserSelfAddToRoomPermissionWatcher;
    using Remove = CanUserSelfRemoveFromRoomPermissionWatcher;
    // Clears both flags of kPublicRoom. The cases without it show that kPublicRoom already refuses
    // self-adding by default but allows self-removal.
    const auto closeRoom = [](FixtureDatabase& db) { db.setRoomSelfAddAndRemove(kPublicRoom, false, false); };
    expectCases({
        {"add: open room", kOutsider, watcherOf<Add>(kOpenRoom), granted()},
        {"add: unknown room", kOutsider, watcherOf<Add>(kMissing), denied(EngineUtil::roomNotFoundText(kMissing))},
        {"add: private room", kOutsider, watcherOf<Add>(kPrivateRoom), denied("Only RoomType::Public is allowed")},
        {"add: an administrator to a closed room", kAdmin, watcherOf<Add>(kPublicRoom), granted()},
        {"add: closed room", kOutsider, watcherOf<Add>(kPublicRoom), denied()},
        {"remove: room allows it", kMember, watcherOf<Remove>(kPublicRoom), granted()},
        {"remove: unknown room", kMember, watcherOf<Remove>(kMissing), denied(EngineUtil::roomNotFoundText(kMissing))},
        {"remove: private room", kMember, watcherOf<Remove>(kPrivateRoom), denied("Only RoomType::Public is allowed")},
        {"remove: closed room", kMember, watcherOf<Remove>(kPublicRoom), denied(), closeRoom},
        {"remove: a moderator from a closed room", kModerator, watcherOf<Remove>(kPublicRoom), granted(), closeRoom},
        {"remove: an administrator from a closed room", kAdmin, watcherOf<Remove>(kPublicRoom), granted(), closeRoom},
    });
}
