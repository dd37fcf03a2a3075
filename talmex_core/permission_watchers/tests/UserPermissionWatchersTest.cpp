/*
 * Checks the user permission watchers with the same case lists used for rooms. Each case gives a
 * requester, a watcher built by watcherOf, the expected outcome and optionally a database change
 * made first. The cases pin the exact denial texts and which check wins when several would refuse,
 * including which rights administrators bypass and which personal settings count.
 */
#include "PermissionFixture.h"

#include "engine/EngineUtil.h"
#include "permission_watchers/UserPermissionWatchers.h"

#include <gtest/gtest.h>

// Admin actions need an active administrator, so the suspended one gets the same text as a plain
// member.
TEST(UserPermissionWatchersTest, AdminActionAndSearchUser)
{
    using namespace fixture;
    using Admin = AdminActionPermissionWatcher;
    using Search = SearchUserPermissionWatcher;
    // Denies both basic room-creation rights. With both denied, a member may no longer search for
    // users.
    const auto denyRoomCreation = [](FixtureDatabase& db) {
        db.setBasicGlobalRight(&GlobalPermissions::m_canCreatePrivateRoom, PermissionState::Denied);
        db.setBasicGlobalRight(&GlobalPermissions::m_canCreatePublicRoom, PermissionState::Denied);
    };
    // Search checks that the requester exists, then his status, then the basic creation rights,
    // which administrators bypass.
    expectCases({
        {"admin: active administrator", kAdmin, watcherOf<Admin>(), granted()},
        {"admin: suspended administrator", kSuspendedAdmin, watcherOf<Admin>(), denied("Admin rights required")},
        {"admin: a member", kMember, watcherOf<Admin>(), denied("Admin rights required")},
        {"search: a member", kMember, watcherOf<Search>(), granted()},
        {"search: unknown requester", kMissing, watcherOf<Search>(), denied(EngineUtil::userNotFoundText(kMissing))},
        {"search: suspended administrator", kSuspendedAdmin, watcherOf<Search>(), denied("UserStatus must be active.")},
        {"search: no room may be created", kMember, watcherOf<Search>(), denied("Denied in PermissionConfig."),
         denyRoomCreation},
        {"search: an administrator anyway", kAdmin, watcherOf<Search>(), granted(), denyRoomCreation},
        {"search: personal denials do not count", kMember, watcherOf<Search>(), granted(),
         [](FixtureDatabase& db) {
             // Personal denials of the same two rights leave search granted, so only the basic
             // rights count for it.
             db.setPersonalGlobalRight(kMember, &GlobalPermissions::m_canCreatePrivateRoom, PermissionState::Denied);
             db.setPersonalGlobalRight(kMember, &GlobalPermissions::m_canCreatePublicRoom, PermissionState::Denied);
         }},
    });
}

// Arguments are the target user, the statuses the target may currently have, and the new status.
TEST(UserPermissionWatchersTest, SetUserStatus)
{
    using namespace fixture;
    using W = SetUserStatusPermissionWatcher;
    // Allowing every current status leaves the transition as the only status check.
    const QList<UserStatus> all = UserStatus::allValues();
    // The narrowed list {Suspended} rejects kMember's current Active status before the transition
    // is looked at. Active to Active is refused as a transition, and the text includes the target
    // as member.
    expectCases({
        {"an administrator suspends a member", kAdmin, watcherOf<W>(kMember, all, UserStatus(UserStatus::Suspended)),
         granted()},
        {"not an administrator", kMember, watcherOf<W>(kMember2, all, UserStatus(UserStatus::Suspended)), denied()},
        {"himself", kAdmin, watcherOf<W>(kAdmin, all, UserStatus(UserStatus::Suspended)),
         denied("You can't set user status for yourself.")},
        {"unknown target", kAdmin, watcherOf<W>(kMissing, all, UserStatus(UserStatus::Suspended)),
         denied(EngineUtil::userNotFoundText(kMissing))},
        {"current status not allowed, before the transition", kAdmin,
         watcherOf<W>(kMember, QList<UserStatus>{UserStatus::Suspended}, UserStatus(UserStatus::Active)),
         denied("Wrong current UserStatus: Active")},
        {"transition not allowed", kAdmin, watcherOf<W>(kMember, all, UserStatus(UserStatus::Active)),
         denied("Wrong user status transition for user member: from Active to Active")},
    });
}

// Arguments are the target user and whether he should be administrator.
TEST(UserPermissionWatchersTest, SetUserAdminRole)
{
    using namespace fixture;
    using W = SetUserAdminRolePermissionWatcher;
    // A suspended administrator cannot change roles, yet as a target kSuspendedAdmin still counts
    // as an administrator. That expected text keeps two blanks between "is" and "admin", so it
    // must match character for character.
    expectCases({
        {"an administrator promotes a member", kAdmin, watcherOf<W>(kMember, true), granted()},
        {"not an administrator", kMember, watcherOf<W>(kMember2, true), denied()},
        {"a suspended administrator", kSuspendedAdmin, watcherOf<W>(kMember2, true), denied()},
        {"himself", kAdmin, watcherOf<W>(kAdmin, false),
         denied("You can't enable or disable the admin role for yourself.")},
        {"unknown target", kAdmin, watcherOf<W>(kMissing, true), denied(EngineUtil::userNotFoundText(kMissing))},
        {"already an administrator: two blanks", kAdmin, watcherOf<W>(kSuspendedAdmin, true),
         denied("The user already is  admin")},
        {"already no administrator", kAdmin, watcherOf<W>(kMember, false), denied("The user already is not admin")},
    });
}

// An administrator may change anyone's password; a member may change only his own, and only if his
// right allows it or he is forced to.
TEST(UserPermissionWatchersTest, SetUserPassword)
{
    using namespace fixture;
    using W = SetUserPasswordPermissionWatcher;
    // A personal denial of the password right, for kMember only.
    const auto denyPasswordChange = [](FixtureDatabase& db) {
        db.setPersonalGlobalRight(kMember, &GlobalPermissions::m_canChangePassword, PermissionState::Denied);
    };
    expectCases({
        {"an administrator for anyone", kAdmin, watcherOf<W>(kMember), granted()},
        {"a member for himself", kMember, watcherOf<W>(kMember), granted()},
        {"a member for another", kMember, watcherOf<W>(kMember2), denied()},
        {"an unknown user for himself", kMissing, watcherOf<W>(kMissing), denied()},
        {"right denied", kMember, watcherOf<W>(kMember), denied(), denyPasswordChange},
        {"forced to change it despite the right", kMember, watcherOf<W>(kMember), granted(),
         [&](FixtureDatabase& db) {
             // Applies the same denial and then forces a change; the forced flag wins over the
             // denied right.
             denyPasswordChange(db);
             db.setForcedToChangePassword(kMember);
         }},
    });
}

// Own profile or administrator; a user whose deletion is in progress is refused even for his own
// profile.
TEST(UserPermissionWatchersTest, UpdateUserProfile)
{
    using namespace fixture;
    using W = UpdateUserProfilePermissionWatcher;
    expectCases({
        {"his own", kMember, watcherOf<W>(kMember), granted()},
        {"an administrator for another", kAdmin, watcherOf<W>(kMember), granted()},
        {"another's", kMember, watcherOf<W>(kMember2), denied()},
        {"unknown user", kAdmin, watcherOf<W>(kMissing), denied(EngineUtil::userNotFoundText(kMissing))},
        {"deletion in progress", kLeaving, watcherOf<W>(kLeaving), denied("User deletion is in progress.")},
    });
}

// Token renewal follows the password rules: denying a member's personal password right also denies
// renewing his own token.
TEST(UserPermissionWatchersTest, WebApiTokenAndPersonalDetails)
{
    using namespace fixture;
    using Renew = CanRenewWebApiAccessTokenPermissionWatcher;
    using See = CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher;
    // Denies the basic right to see other users' personal details; administrators still see them.
    const auto hideDetails = [](FixtureDatabase& db) {
        db.setBasicGlobalRight(&GlobalPermissions::m_canSeeOtherUsersPropertiesPersonalDetails,
                               PermissionState::Denied);
    };
    expectCases({
        {"renew: an administrator for another", kAdmin, watcherOf<Renew>(kMember), granted()},
        {"renew: his own", kMember, watcherOf<Renew>(kMember), granted()},
        {"renew: another's", kMember, watcherOf<Renew>(kMember2), denied()},
        {"renew: denied with the password right", kMember, watcherOf<Renew>(kMember), denied(),
         [](FixtureDatabase& db) {
             db.setPersonalGlobalRight(kMember, &GlobalPermissions::m_canChangePassword, PermissionState::Denied);
         }},
        {"see: right granted", kMember, watcherOf<See>(), granted()},
        {"see: right denied", kMember, watcherOf<See>(), denied(), hideDetails},
        {"see: an administrator anyway", kAdmin, watcherOf<See>(), granted(), hideDetails},
    });
}
