/*
 * Decides whether a requester may call in a room, and maps single room rights to watchers. The
 * call rule needs both intercom rights, grants in public rooms and, elsewhere, checks every other
 * member's rights too. mayListenAndTalk is the shared test for both the requester and the other
 * members.
 */
#include "permission_watchers/CallPermissionWatchers.h"

#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "permission_watchers/PermissionRuleChain.h"
#include "permission_watchers/PermissionUtil.h"
#include "room/UserToRoomRelationSet.h"

namespace {

// Only an explicit Denied blocks; any other state of either right, including one never set,
// passes.
bool mayListenAndTalk(const RoomPermissions& rights)
{
    return rights.m_canIntercomListen != PermissionState::Denied && rights.m_canIntercomTalk != PermissionState::Denied;
}

} // namespace

Permission CanCallPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId)
{
    // The requester's own rights are tested before the room is loaded, so the roomType test below
    // reads a stored room.
    return chain.denyIf([&] { return !mayListenAndTalk(chain.roomRights(roomId)); })
        .roomStored(roomId, QString())
        .grantIf([&] { return chain.room().roomType() == RoomType::Public; })
        .denyIf([&] {
            // In a private room the callee must be able to answer.
            Engine* engine = chain.engine();
            // Fetched once per evaluation; each member then costs a permission lookup of its own.
            const UserToRoomRelationSet members =
                engine->userToRoomRelationEngine()->getUserToRoomRelationsByRoomId(roomId);
            for (const UserToRoomRelation& member : members.relations()) {
                // The requester is skipped, so a room holding only the requester is never denied
                // by this step.
                if (!chain.isRequester(member.userId())
                    && !mayListenAndTalk(PermissionUtil::userRoomPermissions(member.userId(), roomId, engine)))
                    return true;
            }
            // Reached on an empty member list or when every other member may listen and talk.
            return false;
        })
        .orGranted();
}

// Forwards the single room right to orRoomRight.
Permission roomRightRules(PermissionRuleChain& chain, qint64 roomId, RoomPermissions::Field right)
{
    return chain.orRoomRight(roomId, right);
}
