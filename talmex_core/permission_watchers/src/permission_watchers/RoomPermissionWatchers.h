#pragma once

#include "permission_watchers/RuleChainPermissionWatcher.h"

#include <QList>

// Watchers of room operations: creating, cloning, deleting, reading and
// moderating rooms, pinning them, and joining and leaving public rooms. Each
// is constructed from the parameters of its rules, then the requester, the
// engine and the parent.

// userId: the other user of the private room, or -1 for none yet.
class CreatePrivateRoomPermissionWatcher
    : public RuleChainPermissionWatcher<CreatePrivateRoomPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId);
};

class CreatePublicRoomPermissionWatcher : public RuleChainPermissionWatcher<CreatePublicRoomPermissionWatcher> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain);
};

// Cloning a public room is creating one, for a member of the room cloned. The
// base class computes its own answer first; this class then computes again.
class ClonePublicRoomPermissionWatcher : public CreatePublicRoomPermissionWatcher {
public:
    ClonePublicRoomPermissionWatcher(qint64 roomId, qint64 requesterUserId, Engine* engine, QObject* parent = nullptr);
    PermissionWatcher* clone(QObject* parent) const override;
    Permission determinePermission() const override;

private:
    const qint64 m_roomId;
};

// Also guards clearing a room's chat history.
class DeleteRoomPermissionWatcher : public RuleChainPermissionWatcher<DeleteRoomPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId);
};

class ReadRoomContentPermissionWatcher
    : public RuleChainPermissionWatcher<ReadRoomContentPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId);
};

// Renaming a public room, setting its own or a member's permissions and its
// joining rules.
class ModeratePublicRoomPermissionWatcher
    : public RuleChainPermissionWatcher<ModeratePublicRoomPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId);
};

// isModerator: the wanted state of the target's moderator role.
class SetPublicRoomModeratorPermissionWatcher
    : public RuleChainPermissionWatcher<SetPublicRoomModeratorPermissionWatcher, qint64, qint64, bool> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId, qint64 targetUserId, bool isModerator);
};

// A member's own settings of a room. Recomputes only when a membership of
// its room is updated.
class SetRoomPinnedOrArchivedOrMutedPermissionWatcher
    : public RuleChainPermissionWatcher<SetRoomPinnedOrArchivedOrMutedPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId);
    void onEngineEvent(const EngineEvent& engineEvent) override;
};

// userId: the user to add.
class AddUserToPublicRoomPermissionWatcher
    : public RuleChainPermissionWatcher<AddUserToPublicRoomPermissionWatcher, qint64, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId, qint64 roomId);
};

// The first room that denies gives the answer.
class AddUserToPublicRoomsPermissionWatcher
    : public RuleChainPermissionWatcher<AddUserToPublicRoomsPermissionWatcher, qint64, QList<qint64>> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId, const QList<qint64>& roomIds);
};

// userId: the user to remove; may be the requester.
class RemoveUserFromPublicRoomPermissionWatcher
    : public RuleChainPermissionWatcher<RemoveUserFromPublicRoomPermissionWatcher, qint64, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 userId, qint64 roomId);
};

class CanUserSelfAddToRoomPermissionWatcher
    : public RuleChainPermissionWatcher<CanUserSelfAddToRoomPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId);
};

class CanUserSelfRemoveFromRoomPermissionWatcher
    : public RuleChainPermissionWatcher<CanUserSelfRemoveFromRoomPermissionWatcher, qint64> {
public:
    using RuleChainPermissionWatcher::RuleChainPermissionWatcher;
    static Permission rules(PermissionRuleChain& chain, qint64 roomId);
};
