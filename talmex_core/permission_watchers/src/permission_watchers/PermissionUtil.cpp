/*
 * Computes a user's effective rights by stacking layers of permission settings, the server's basic
 * ones first. Any right still Inherited after merging becomes Denied. Room rights then pass
 * through a table of dependencies, in which a denied source denies the rights that depend on it.
 * Both computations read users, rooms and memberships through the engine and write nothing.
 */
#include "permission_watchers/PermissionUtil.h"

#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "permissions/GlobalPermissionsLayers.h"
#include "permissions/RoomPermissionsLayers.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "user/User.h"

#include <initializer_list>

namespace {

// Visits every field of the set and turns Inherited into Denied, so the result holds only Granted
// and Denied.
template <typename Set>
void denyInherited(Set* permissions)
{
    for (auto field : Set::fieldsInKeyOrder()) {
        if (permissions->*field == PermissionState::Inherited)
            permissions->*field = PermissionState::Denied;
    }
}

// A denied source right denies its dependents; applied in this order, so a
// right denied by an earlier row denies the dependents of its own row.
struct RoomRightCascade {
    RoomPermissions::Field source;
    std::initializer_list<RoomPermissions::Field> dependents;
};

// Row order matters. If sending in the main thread is denied, row one denies editing own messages
// there; row two then sees editing as denied and denies attaching to own messages.
const RoomRightCascade kRoomRightCascades[] = {
    {&RoomPermissions::m_canSendTextMessagesInMainThread,
     {&RoomPermissions::m_canEditOrDeleteOwnTextMessagesInMainThread,
      &RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread,
      &RoomPermissions::m_canSendFilesIntoRoomInMainThread, &RoomPermissions::m_canCreateIssues,
      &RoomPermissions::m_canCreateMeetings}},
    {&RoomPermissions::m_canEditOrDeleteOwnTextMessagesInMainThread,
     {&RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInMainThread}},
    {&RoomPermissions::m_canSendTextMessagesInDiscussion,
     {&RoomPermissions::m_canEditOrDeleteOwnTextMessagesInDiscussion,
      &RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion,
      &RoomPermissions::m_canSendFilesIntoRoomInDiscussion}},
    {&RoomPermissions::m_canEditOrDeleteOwnTextMessagesInDiscussion,
     {&RoomPermissions::m_canAttachOrDeleteFilesInOwnTextMessagesInDiscussion}},
    {&RoomPermissions::m_canUseIntercom,
     {&RoomPermissions::m_canIntercomListen, &RoomPermissions::m_canIntercomTalk,
      &RoomPermissions::m_canIntercomWatchVideo, &RoomPermissions::m_canIntercomStreamVideo,
      &RoomPermissions::m_canRecordMeetings}},
};

} // namespace

GlobalPermissions PermissionUtil::userGlobalPermissions(qint64 userId, Engine* engine)
{
    const User user = engine->userEngine()->getUserByUserId(userId);
    // A user that is not stored gets all Denied before any layer is read.
    if (user.isNull())
        return GlobalPermissions::allDenied();
    GlobalPermissionsLayers layers;
    layers.addLayer(engine->serverPropertyEngine()->getBasicGlobalPermissions());
    layers.addLayer(user.properties().m_personalGlobalPermissions);
    GlobalPermissions result = layers.merged();
    // A right that is left Inherited by both layers ends up Denied.
    denyInherited(&result);
    // Without the right to change the password, the web API token can't be renewed either,
    // whatever its own layers say.
    if (result.m_canChangePassword == PermissionState::Denied)
        result.m_canRenewWebApiAccessToken = PermissionState::Denied;
    return result;
}

RoomPermissions PermissionUtil::userRoomPermissions(qint64 userId, qint64 roomId, Engine* engine)
{
    // The membership is tested first, so an administrator who is not a member still gets all
    // Denied.
    const UserToRoomRelation relation = engine->userToRoomRelationEngine()->getUserToRoomRelation(userId, roomId);
    if (relation.isNull())
        return RoomPermissions::allDenied();
    const User user = engine->userEngine()->getUserByUserId(userId);
    if (user.isNull())
        return RoomPermissions::allDenied();
    const Room room = engine->roomEngine()->getRoomByRoomId(roomId);
    if (room.isNull())
        return RoomPermissions::allDenied();
    // Only active administrators bypass the layers; an inactive administrator falls through to the
    // ordinary rules below.
    if (user.isAdmin() && user.status() == UserStatus::Active)
        return RoomPermissions::allGranted();
    // Private rooms ignore the room's own layer, the personal layer and the moderator flag.
    if (room.roomType() == RoomType::Private)
        return finalizeRoomPermissions(engine->serverPropertyEngine()->getBasicPrivateRoomPermissions());
    RoomPermissionsLayers layers;
    layers.addLayer(engine->serverPropertyEngine()->getBasicPublicRoomPermissions(), false);
    // A moderator keeps only the basic public-room layer, so neither the room's restrictions nor
    // the personal settings apply to them.
    if (!relation.properties().m_isModerator) {
        layers.addLayer(room.properties().m_specificRoomPermissions, true);
        layers.addLayer(relation.properties().m_personalRoomPermissions, false);
    }
    return finalizeRoomPermissions(layers.merged());
}

RoomPermissions PermissionUtil::finalizeRoomPermissions(const RoomPermissions& roomPermissions)
{
    RoomPermissions result = roomPermissions;
    denyInherited(&result);
    // Runs after denyInherited, so a source that was left Inherited also denies its dependents.
    for (const RoomRightCascade& cascade : kRoomRightCascades) {
        if (result.*cascade.source != PermissionState::Denied)
            continue;
        for (RoomPermissions::Field dependent : cascade.dependents)
            result.*dependent = PermissionState::Denied;
    }
    return result;
}
