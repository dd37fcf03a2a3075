#pragma once

#include "permission_watchers/RuleChainPermissionWatcher.h"
#include "permissions/RoomPermissions.h"

// The rules of a watcher that asks one room right and nothing else.
Permission roomRightRules(PermissionRuleChain& chain, qint64 roomId, RoomPermissions::Field right);

// A watcher constructed from a room id whose whole rule is one right of the
// requester in that room: granted when it is Granted, else denied without a
// reason.
template <typename Self, RoomPermissions::Field kRight>
class RoomRightPermissionWatcher : public RuleChainPermissionWatcher<Self, qint64> {
public:
    using RuleChainPermissionWatcher<Self, qint64>::RuleChainPermissionWatcher;

    static Permission rules(PermissionRuleChain& chain, qint64 roomId) { return roomRightRules(chain, roomId, kRight); }
};
