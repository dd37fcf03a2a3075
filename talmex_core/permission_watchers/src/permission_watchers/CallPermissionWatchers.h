#pragma once

#include "permission_watchers/RoomRightPermissionWatcher.h"

// Watchers of calls, screen sharing, nudges and the intercom, all for one
// room. Each is constructed from the room id, then the requester, the engine
// and the parent.

// In a private room every other member must be able to listen and talk too.
class CanCallPermissionWatcher : public RuleChainPermissionWatcher<CanCallPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId);
};

class ShareScreenPermissionWatcher
    : public RoomRightPermissionWatcher<ShareScreenPermissionWatcher, &RoomPermissions::m_canShareScreen> {
public:
    using RoomRightPermissionWatcher::RoomRightPermissionWatcher;
};

class CanSendNudgePermissionWatcher
    : public RoomRightPermissionWatcher<CanSendNudgePermissionWatcher, &RoomPermissions::m_canSendNudge> {
public:
    using RoomRightPermissionWatcher::RoomRightPermissionWatcher;
};

class IntercomListenPermissionWatcher
    : public RoomRightPermissionWatcher<IntercomListenPermissionWatcher, &RoomPermissions::m_canIntercomListen> {
public:
    using RoomRightPermissionWatcher::RoomRightPermissionWatcher;
};

class IntercomTalkPermissionWatcher
    : public RoomRightPermissionWatcher<IntercomTalkPermissionWatcher, &RoomPermissions::m_canIntercomTalk> {
public:
    using RoomRightPermissionWatcher::RoomRightPermissionWatcher;
};

class IntercomWatchVideoPermissionWatcher
    : public RoomRightPermissionWatcher<IntercomWatchVideoPermissionWatcher, &RoomPermissions::m_canIntercomWatchVideo> {
public:
    using RoomRightPermissionWatcher::RoomRightPermissionWatcher;
};

class IntercomStreamVideoPermissionWatcher
    : public RoomRightPermissionWatcher<IntercomStreamVideoPermissionWatcher, &RoomPermissions::m_canIntercomStreamVideo> {
public:
    using RoomRightPermissionWatcher::RoomRightPermissionWatcher;
};
