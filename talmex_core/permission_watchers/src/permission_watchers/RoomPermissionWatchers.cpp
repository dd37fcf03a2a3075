/*
 * Rules for room operations, each a static function that walks a PermissionRuleChain through
 * checks on the requester, the room and memberships to a final grant or denial. The shared watcher
 * template runs these rules on a fresh chain whenever a watcher recomputes. Some rules ask other
 * watchers through the same chain, so room answers build on one another: adding a user asks the
 * moderation and self-add watchers. Conditions passed as lambdas are left for the chain to
 * evaluate, while plain values are computed before the call.
 */
#include "permission_watchers/RoomPermissionWatchers.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/UserToRoomRelationUpdatedEngineEvent.h"
#include "engine_impl/EngineLog.h"
#include "permission_watchers/PermissionRuleChain.h"

namespace {

// Shared by the deletion and moderation rules, so both deny public-room requests with the same
// text.
const QString kModeratorOrAdminRightsRequired = QStringLiteral("Moderator or admin rights required");
// The reason used by both the self-add and the self-remove rules when the room is not public.
const QString kOnlyPublicRoomIsAllowed = QStringLiteral("Only RoomType::Public is allowed");

// For a condition that fails with a critical log record.
bool loggedCritically(const QString& text)
{
    engine_impl::log::critical() << text;
    // Always true, so `cond && loggedCritically(...)` keeps the value of cond and logs only when
    // cond holds, because && skips the call otherwise.
    return true;
}

} // namespace

// Self-chat is refused before any lookup. Admins pass once they are stored and active; others need
// the global right to be exactly Granted. userId -1 means there is no partner yet and is granted.
// Otherwise the request is granted only when no private room already joins the two users, so
// asking again for a partner you already share a room with falls to orDenied.
Permission CreatePrivateRoomPermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId)
{
    return chain.denyIf(chain.isRequester(userId), "Private chat with yourself")
        .requesterStored()
        .requesterActive()
        .grantIf([&] { return chain.requester().isAdmin(); })
        .denyIf([&] { return chain.globalRights().m_canCreatePrivateRoom != PermissionState::Granted; })
        .grantIf(userId == -1)
        .grantIf([&] {
            return chain.engine()->roomEngine()->getPrivateRoomByUserIds(chain.requesterUserId(), userId).isNull();
        })
        .orDenied();
}

// An admin passes on role alone. Any other user passes only when the global right is Granted; any
// other state ends at this reason.
Permission CreatePublicRoomPermissionWatcher::rules(PermissionRuleChain& chain)
{
    return chain.requesterStored()
        .requesterActive(QStringLiteral("User status must be active."))
        .grantIf([&] { return chain.requester().isAdmin(); })
        .grantIf([&] { return chain.globalRights().m_canCreatePublicRoom == PermissionState::Granted; })
        .orDenied("Denied by permission settings.");
}

ClonePublicRoomPermissionWatcher::ClonePublicRoomPermissionWatcher(qint64 roomId, qint64 requesterUserId,
                                                                   Engine* engine, QObject* parent)
    : CreatePublicRoomPermissionWatcher(requesterUserId, engine, parent), m_roomId(roomId)
{
    // Virtual calls made during the base constructor reach only the base's determinePermission, so
    // the room checks take effect only from this recomputation.
    updatePermission();
}

PermissionWatcher* ClonePublicRoomPermissionWatcher::clone(QObject* parent) const
{
    // The clone keeps the room, requester and engine, and makes its own first computation.
    return new ClonePublicRoomPermissionWatcher(m_roomId, m_requesterUserId, m_engine, parent);
}

Permission ClonePublicRoomPermissionWatcher::determinePermission() const
{
    return runPermissionRules(*this, [this](PermissionRuleChain& chain) {
        // The return value is dropped, so the chain itself carries any decision made here. A
        // missing or non-public room, or a requester outside it, is settled before the creation
        // rules run.
        chain.roomStored(m_roomId).roomIsPublic(QStringLiteral("Only Public room can be cloned")).requesterIsMember(m_roomId);
        return CreatePublicRoomPermissionWatcher::rules(chain);
    });
}

Permission DeleteRoomPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId)
{
    // The admin grant comes before the membership check, so an active admin may delete a room he
    // is not in. Everyone else must be a stored, active member.
    chain.requesterStored().requesterActive().roomStored(roomId).grantIfActiveAdmin().requesterIsMember(roomId);
    const RoomType roomType = chain.room().roomType();
    // Private: any member is granted. Public: a moderator is granted and a plain member is denied
    // with the shared reason. Any other type reaches orDenied, whose reason lambda names that
    // type.
    return chain.grantIf(roomType == RoomType::Private)
        .grantIf(roomType == RoomType::Public && chain.membership().properties().m_isModerator)
        .denyIf(roomType == RoomType::Public, kModeratorOrAdminRightsRequired)
        .orDenied([&]() -> QString { return QStringLiteral("Unhandled RoomType: ") + roomType.name(); });
}

Permission ReadRoomContentPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId)
{
    // Membership is the only condition: a member is granted, and anyone else gets the denial from
    // requesterIsMember.
    return chain.requesterIsMember(roomId).orGranted();
}

Permission ModeratePublicRoomPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId)
{
    chain.requesterStored().requesterActive().roomStored(roomId).requesterIsMember(roomId);
    // Unlike deletion, the admin grant comes after the membership and room-type steps, so an admin
    // must be a member of the public room to moderate it.
    return chain.roomIsPublic(QStringLiteral("The meeting room type expected."))
        .grantIf(chain.membership().properties().m_isModerator)
        .grantIfActiveAdmin()
        .orDenied(kModeratorOrAdminRightsRequired);
}

Permission SetPublicRoomModeratorPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId,
                                                          qint64 targetUserId, bool isModerator)
{
    // The requester's rank is checked before the room is known to exist. A member who is neither
    // an active admin nor a moderator is denied with this reason.
    chain.requesterIsMember(roomId).denyIf(
        [&] { return !chain.isRequesterActiveAdmin() && !chain.membership().properties().m_isModerator; },
        "Room moderator or Admin privilege required");
    return chain.roomStored(roomId)
        .denyIf([&] { return chain.room().roomType() == RoomType::Private; }, "Cannot set moderator for private room.")
        .userIsMember(targetUserId, roomId)
        .denyIf([&] { return chain.userMembership().properties().m_isModerator == isModerator; },
                [&]() -> QString {
                    return isModerator ? QStringLiteral("The target user is already moderator")
                                       : QStringLiteral("The target user is already not moderator");
                })
        .denyIf(
            [&] {
                if (isModerator)
                    return false;
                // Only a demotion can leave a room without moderators. With moderators {7, 9},
                // demoting 7 leaves {9} and the request passes. With {7} alone the list empties
                // and the request is denied. removeAll also drops any repeated entry of the
                // target.
                QList<qint64> moderators =
                    chain.engine()->userToRoomRelationEngine()->getModeratorUserIdsByRoomId(roomId);
                moderators.removeAll(targetUserId);
                return moderators.isEmpty();
            },
            "Cannot disable the last moderator in this room.")
        .orGranted();
}

Permission SetRoomPinnedOrArchivedOrMutedPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId)
{
    // Only checks that the room and the requester's membership exist, with no status or role
    // check. Each missing record writes a critical log line and denies without a reason.
    Engine* engine = chain.engine();
    return chain
        .denyIf([&] {
            return engine->roomEngine()->getRoomByRoomId(roomId).isNull()
                && loggedCritically(EngineUtil::roomNotFoundText(roomId));
        })
        .denyIf([&] {
            return engine->userToRoomRelationEngine()->getUserToRoomRelation(chain.requesterUserId(), roomId).isNull()
                && loggedCritically(EngineUtil::userToRoomRelationNotFoundText(chain.requesterUserId(), roomId));
        })
        .orGranted();
}

void SetRoomPinnedOrArchivedOrMutedPermissionWatcher::onEngineEvent(const EngineEvent& engineEvent)
{
    // The static_cast relies on the type test before it. parameter<0>() is the roomId, so events
    // for other rooms and events of any other type leave the answer as it was.
    if (engineEvent.type() == EngineEvent::Type::UserToRoomRelationUpdated
        && static_cast<const UserToRoomRelationUpdatedEngineEvent&>(engineEvent).roomId() == parameter<0>())
        updatePermission();
}

Permission AddUserToPublicRoomPermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId, qint64 roomId)
{
    // Both are asked, whatever the first answers.
    const bool mayModerate = chain.ask<ModeratePublicRoomPermissionWatcher>(roomId).isGranted();
    const bool maySelfAdd = chain.ask<CanUserSelfAddToRoomPermissionWatcher>(roomId).isGranted();
    // Either moderating the room or the room's self-add permission is enough. With neither, the
    // request is denied without a reason before the target user is looked up.
    return chain.denyIf(!mayModerate && !maySelfAdd)
        .userStored(userId, QStringLiteral("User is not exists"))
        .roomStored(roomId, QStringLiteral("Room is not exists"))
        .roomIsPublic(QStringLiteral("RoomType is not Public"))
        .denyIf(
            [&] {
                // Passes only while the target has no membership, so adding an existing member is
                // refused with this reason.
                return !chain.engine()->userToRoomRelationEngine()->getUserToRoomRelation(userId, roomId).isNull();
            },
            "User is already in Room")
        .orGranted();
}

Permission AddUserToPublicRoomsPermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId,
                                                        const QList<qint64>& roomIds)
{
    // Each room's denial is passed on through the chain. An empty roomIds list goes straight to
    // orGranted and is granted.
    for (qint64 roomId : roomIds)
        chain.passDenialOf<AddUserToPublicRoomPermissionWatcher>(userId, roomId);
    return chain.orGranted();
}

Permission RemoveUserFromPublicRoomPermissionWatcher::rules(PermissionRuleChain& chain, qint64 userId, qint64 roomId)
{
    return chain
        .denyIf([&] {
            // A requester who cannot moderate the room may remove only himself.
            return !chain.ask<ModeratePublicRoomPermissionWatcher>(roomId).isGranted() && !chain.isRequester(userId);
        })
        .userIsMember(userId, roomId)
        .denyIf(
            [&] {
                // If the target is a moderator and the room lists one moderator, size 1 < 2 denies
                // the request. With two moderators the target may leave.
                return chain.userMembership().properties().m_isModerator
                    && chain.engine()->userToRoomRelationEngine()->getModeratorUserIdsByRoomId(roomId).size() < 2;
            },
            "Removing last Moderator from Public Room is forbidden")
        .denyIf([&] {
            // Self-removal also needs the self-remove permission, which is asked even when the
            // requester moderates the room.
            return chain.isRequester(userId)
                && !chain.ask<CanUserSelfRemoveFromRoomPermissionWatcher>(roomId).isGranted();
        })
        .orGranted();
}

Permission CanUserSelfAddToRoomPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId)
{
    // An admin passes only once the room exists and is public. Others depend on the room's own
    // self-add flag.
    return chain.roomStored(roomId)
        .roomIsPublic(kOnlyPublicRoomIsAllowed)
        .grantIfActiveAdmin()
        .grantIf([&] { return chain.room().properties().m_canUserSelfAddToThisRoom; })
        .orDenied();
}

Permission CanUserSelfRemoveFromRoomPermissionWatcher::rules(PermissionRuleChain& chain, qint64 roomId)
{
    // Unlike self-add, a room moderator passes here too, before the room's self-remove flag is
    // read.
    return chain.roomStored(roomId)
        .roomIsPublic(kOnlyPublicRoomIsAllowed)
        .grantIf([&] { return chain.isRoomModerator(roomId) || chain.isRequesterActiveAdmin(); })
        .grantIf([&] { return chain.room().properties().m_canUserSelfRemoveFromThisRoom; })
        .orDenied();
}
