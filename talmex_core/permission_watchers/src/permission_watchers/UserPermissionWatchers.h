#pragma once

#include "permission_watchers/RuleChainPermissionWatcher.h"
#include "user/UserStatus.h"

#include <QList>

// Watchers of user and server administration. Each is constructed from the
// parameters of its rules, then the requester, the engine and the parent.

// Every request that needs an active administrator and nothing else.
class AdminActionPermissionWatcher : public RuleChainPermissionWatcher<AdminActionPermissionWatcher> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain);
};

class SearchUserPermissionWatcher : public RuleChainPermissionWatcher<SearchUserPermissionWatcher> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain);
};

// userId: the target; allowedCurrentStatuses: the statuses it may be in now.
class SetUserStatusPermissionWatcher
    : public RuleChainPermissionWatcher<SetUserStatusPermissionWatcher, qint64, QList<UserStatus>, UserStatus> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId, const QList<UserStatus>& allowedCurrentStatuses,
                            UserStatus newStatus);
};

// isAdmin: the wanted role of the target.
class SetUserAdminRolePermissionWatcher
    : public RuleChainPermissionWatcher<SetUserAdminRolePermissionWatcher, qint64, bool> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId, bool isAdmin);
};

// userId: whose password changes.
class SetUserPasswordPermissionWatcher
    : public RuleChainPermissionWatcher<SetUserPasswordPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId);
};

// userId: whose profile or picture changes.
class UpdateUserProfilePermissionWatcher
    : public RuleChainPermissionWatcher<UpdateUserProfilePermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId);
};

class CanRenewWebApiAccessTokenPermissionWatcher
    : public RuleChainPermissionWatcher<CanRenewWebApiAccessTokenPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 targetUserId);
};

// Whether the personal details of other users may be shown to the requester.
class CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher
    : public RuleChainPermissionWatcher<CanSeeOtherUsersPropertiesPersonalDetailsPermissionWatcher> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain);
};
