/*
 * Rules for user and server administration requests, each a static function on a
 * PermissionRuleChain, run by the shared watcher template. Most start from the active-admin check.
 * Some require it outright. Others grant on it and otherwise let users act only on themselves,
 * under a global right.
 */
#include "permission_watchers/UserPermissionWatchers.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "permission_watchers/PermissionRuleChain.h"

Permission AdminActionPermissionWatcher::rules(PermissionRuleChain& chain)
{
    // Everyone who is not an active admin is denied with the same fixed reason.
    return chain.grantIfActiveAdmin().orDenied("Admin rights required");
}

Permission SearchUserPermissionWatcher::rules(PermissionRuleChain& chain)
{
    return chain.requesterStored()
        .requesterActive()
        .grantIf([&] { return chain.requester().isAdmin(); })
        .grantIf([&] {
            // The server's basic rights only; a personal denial does not stop a search.
            const GlobalPermissions basic = chain.engine()->serverPropertyEngine()->getBasicGlobalPermissions();
            // The request is granted when either basic creation right is anything but Denied. A
            // non-admin is denied here only when both are Denied.
            return basic.m_canCreatePrivateRoom != PermissionState::Denied
                || basic.m_canCreatePublicRoom != PermissionState::Denied;
        })
        .orDenied("Denied in PermissionConfig.");
}

Permission SetUserStatusPermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId,
                                                 const QList<UserStatus>& allowedCurrentStatuses, UserStatus newStatus)
{
    // The order decides which reason comes back: non-admin, then targeting oneself, then a missing
    // user, then a current status outside the list. An empty allowedCurrentStatuses therefore
    // denies every stored target with "Wrong current UserStatus".
    return chain.requireActiveAdmin()
        .denyIf(chain.isRequester(userId), "You can't set user status for yourself.")
        .userStored(userId)
        .denyIf([&] { return !allowedCurrentStatuses.contains(chain.user().status()); },
                [&]() -> QString { return QStringLiteral("Wrong current UserStatus: ") + chain.user().status().name(); })
        .grantIf([&] { return chain.user().status().isTransitionAllowed(newStatus); })
        .orDenied([&]() -> QString {
            return QStringLiteral("Wrong user status transition for user ") + chain.user().displayName()
                + QStringLiteral(": from ") + chain.user().status().name() + QStringLiteral(" to ") + newStatus.name();
        });
}

Permission SetUserAdminRolePermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId, bool isAdmin)
{
    // An admin cannot change his own role. Asking for the role the target already has is denied,
    // with a reason built only when needed.
    return chain.requireActiveAdmin()
        .denyIf(chain.isRequester(userId), "You can't enable or disable the admin role for yourself.")
        .userStored(userId)
        .denyIf([&] { return chain.user().isAdmin() == isAdmin; },
                [&]() -> QString {
                    return QStringLiteral("The user already is ") + (isAdmin ? QString() : QStringLiteral("not"))
                        + QStringLiteral(" admin");
                })
        .orGranted();
}

Permission SetUserPasswordPermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId)
{
    // Admins may set anyone's password; others may set only their own. A user forced to change it
    // is granted at once; otherwise the global change-password right decides.
    return chain.grantIfActiveAdmin()
        .denyIf(!chain.isRequester(userId))
        .userStored(userId, QString())
        .grantIf([&] { return chain.user().properties().m_isUserForcedToChangeItsPassword; })
        .orGlobalRight(&GlobalPermissions::m_canChangePassword);
}

Permission UpdateUserProfilePermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId)
{
    // A user being deleted is refused for everyone, admins and the user included, because this
    // check comes before the grant.
    return chain.userStored(userId)
        .denyIf([&] { return chain.user().status() == UserStatus::DeletionInProgress; },
                "User deletion is in progress.")
        .grantIf([&] { return chain.isRequester(userId) || chain.isRequesterActiveAdmin(); })
        .orDenied();
}

Permission CanRenewWebApiAccessTokenPermissionWatcher::rules(PermissionRuleChain& chain, qint64 targetUserId)
{
    // Follows the password rule without the forced-change case: an admin, or the target himself
    // holding the global renew right.
    return chain.grantIfActiveAdmin()
        .denyIf(!chain.isRequester(targetUserId))
        .orGlobalRight(&GlobalPermissions::m_canRenewWebApiAccessToken);
}

Permission CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher::rules(PermissionRuleChain& chain)
{
    return chain.grantIfActiveAdmin().orGlobalRight(&GlobalPermissions::m_canSeeOtherUsersPropertiesPersonalDetails);
}
