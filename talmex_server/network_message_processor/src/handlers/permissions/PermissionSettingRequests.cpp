/*
 * Answers the permission requests. For a membership, user or room, it reads the stored record,
 * replaces one permission field in a copy of its properties and writes the rebuilt record back
 * through the same engine. The basic layers go instead through storeServerProperty and
 * storedServerProperty, given a ServerPropertyEngine member function. A missing membership, user
 * or room gives an error response built from the EngineUtil not-found text, and nothing is
 * written.
 */
#include "handlers/permissions/PermissionSettingRequests.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "handlers/ServerPropertyAnswers.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "user/User.h"

namespace network_message_processor_impl {

namespace {

using client_server_protocol::ResponseError;

} // namespace

std::unique_ptr<SetPersonalRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                           const SetPersonalRoomPermissionsRequest& request)
{
    UserToRoomRelationEngine* relationEngine = scope.engine->userToRoomRelationEngine();
    // The membership is found by the pair of user id and room id; no separate user or room check
    // is made.
    const UserToRoomRelation relation = relationEngine->getUserToRoomRelation(request.userId(), request.roomId());
    if (relation.isNull())
        return std::make_unique<SetPersonalRoomPermissionsResponse>(
            request.requestId(),
            ResponseError(EngineUtil::userToRoomRelationNotFoundText(request.userId(), request.roomId())));
    // Copying the read properties and changing one field keeps every other membership property as
    // it was stored.
    UserToRoomRelationProperties properties = relation.properties();
    properties.m_personalRoomPermissions = request.personalRoomPermissions();
    // The relation is rebuilt from the request's ids, which are the ones the lookup just matched.
    relationEngine->updateUserToRoomRelation(UserToRoomRelation(request.userId(), request.roomId(), properties));
    return std::make_unique<SetPersonalRoomPermissionsResponse>(request.requestId());
}

std::unique_ptr<SetPersonalGlobalPermissionsResponse> answer(const HandlerScope& scope,
                                                             const SetPersonalGlobalPermissionsRequest& request)
{
    UserEngine* userEngine = scope.engine->userEngine();
    const User user = userEngine->getUserByUserId(request.userId());
    if (user.isNull())
        return std::make_unique<SetPersonalGlobalPermissionsResponse>(
            request.requestId(), ResponseError(EngineUtil::userNotFoundText(request.userId())));
    // Only the personal global layer changes; all other user properties are carried over from the
    // read.
    UserProperties properties = user.properties();
    properties.m_personalGlobalPermissions = request.personalGlobalPermissions();
    // Name, password hash, status, admin flag and creation time are passed back unchanged, with
    // handlerNowUtcMillis() as the final time argument.
    userEngine->updateUser(User(user.userId(), user.userName(), user.passwordHash(), user.status(), user.isAdmin(),
                                properties, user.createdUtcMillis(), handlerNowUtcMillis()));
    return std::make_unique<SetPersonalGlobalPermissionsResponse>(request.requestId());
}

std::unique_ptr<SetSpecificRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                           const SetSpecificRoomPermissionsRequest& request)
{
    RoomEngine* roomEngine = scope.engine->roomEngine();
    const Room room = roomEngine->getRoomByRoomId(request.roomId());
    if (room.isNull())
        return std::make_unique<SetSpecificRoomPermissionsResponse>(
            request.requestId(), ResponseError(EngineUtil::roomNotFoundText(request.roomId())));
    RoomProperties properties = room.properties();
    properties.m_specificRoomPermissions = request.specificRoomPermissions();
    // Built like the user above: the room's id, type, name and creation time are kept, and
    // handlerNowUtcMillis() is the final argument.
    roomEngine->updateRoom(Room(room.roomId(), room.roomType(), room.roomName(), properties, room.createdUtcMillis(),
                                handlerNowUtcMillis()));
    return std::make_unique<SetSpecificRoomPermissionsResponse>(request.requestId());
}

std::unique_ptr<SetBasicGlobalPermissionsResponse> answer(const HandlerScope& scope,
                                                          const SetBasicGlobalPermissionsRequest& request)
{
    // storeServerProperty gets the ServerPropertyEngine setter and the new layer; the three basic
    // setters differ only in those two arguments.
    return storeServerProperty<SetBasicGlobalPermissionsResponse>(
        scope, request, &ServerPropertyEngine::setBasicGlobalPermissions, request.basicGlobalPermissions());
}

std::unique_ptr<SetBasicPublicRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                              const SetBasicPublicRoomPermissionsRequest& request)
{
    return storeServerProperty<SetBasicPublicRoomPermissionsResponse>(
        scope, request, &ServerPropertyEngine::setBasicPublicRoomPermissions, request.basicPublicRoomPermissions());
}

std::unique_ptr<SetBasicPrivateRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                               const SetBasicPrivateRoomPermissionsRequest& request)
{
    return storeServerProperty<SetBasicPrivateRoomPermissionsResponse>(
        scope, request, &ServerPropertyEngine::setBasicPrivateRoomPermissions, request.basicPrivateRoomPermissions());
}

std::unique_ptr<BasicGlobalPermissionsResponse> answer(const HandlerScope& scope,
                                                       const BasicGlobalPermissionsRequest& request)
{
    // The three basic readers differ only in the getter they pass; they use nothing from the
    // request but what storedServerProperty takes from it.
    return storedServerProperty<BasicGlobalPermissionsResponse>(
        scope, request, &ServerPropertyEngine::getBasicGlobalPermissions);
}

std::unique_ptr<BasicPublicRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                           const BasicPublicRoomPermissionsRequest& request)
{
    return storedServerProperty<BasicPublicRoomPermissionsResponse>(
        scope, request, &ServerPropertyEngine::getBasicPublicRoomPermissions);
}

std::unique_ptr<BasicPrivateRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                            const BasicPrivateRoomPermissionsRequest& request)
{
    return storedServerProperty<BasicPrivateRoomPermissionsResponse>(
        scope, request, &ServerPropertyEngine::getBasicPrivateRoomPermissions);
}

} // namespace network_message_processor_impl
