/*
 * Declares the answer overloads for the room requests and brings their protocol request and
 * response types into this namespace. Every overload takes the handler scope, from which the
 * engine and the requester's user id are read, plus the request, and returns the matching response
 * as a unique_ptr the caller owns. The overloads differ only by request type, so the compiler
 * picks the answer from the request passed.
 */
#pragma once

#include "handlers/HandlerScope.h"

#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/ByIdPictureAndIntercomResponseMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/RoomAdministrationMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"

#include <memory>

// The answers to the requests that create, rename, delete and list rooms and
// change memberships and their flags. Changes go through the engine, whose
// events tell the users concerned; missing rooms and memberships are answered
// with the engine's not-found texts.
namespace network_message_processor_impl {

using client_server_protocol::AddUserToPublicRoomRequest;
using client_server_protocol::AddUserToPublicRoomResponse;
using client_server_protocol::AddUserToPublicRoomsRequest;
using client_server_protocol::AddUserToPublicRoomsResponse;
using client_server_protocol::ClonePublicRoomRequest;
using client_server_protocol::ClonePublicRoomResponse;
using client_server_protocol::CreatePrivateRoomRequest;
using client_server_protocol::CreatePrivateRoomResponse;
using client_server_protocol::CreatePublicRoomRequest;
using client_server_protocol::CreatePublicRoomResponse;
using client_server_protocol::DeleteRoomRequest;
using client_server_protocol::DeleteRoomResponse;
using client_server_protocol::RemoveUserFromPublicRoomRequest;
using client_server_protocol::RemoveUserFromPublicRoomResponse;
using client_server_protocol::RenamePublicRoomRequest;
using client_server_protocol::RenamePublicRoomResponse;
using client_server_protocol::RoomsByRoomIdsRequest;
using client_server_protocol::RoomsByRoomIdsResponse;
using client_server_protocol::SetAutoAddNewUsersToRoomRequest;
using client_server_protocol::SetAutoAddNewUsersToRoomResponse;
using client_server_protocol::SetCanUsersSelfAddToRoomRequest;
using client_server_protocol::SetCanUsersSelfAddToRoomResponse;
using client_server_protocol::SetCanUsersSelfRemoveFromRoomRequest;
using client_server_protocol::SetCanUsersSelfRemoveFromRoomResponse;
using client_server_protocol::SetPublicRoomModeratorRequest;
using client_server_protocol::SetPublicRoomModeratorResponse;
using client_server_protocol::SetRoomArchivedRequest;
using client_server_protocol::SetRoomArchivedResponse;
using client_server_protocol::SetRoomNotificationsMutedRequest;
using client_server_protocol::SetRoomNotificationsMutedResponse;
using client_server_protocol::SetRoomPinnedRequest;
using client_server_protocol::SetRoomPinnedResponse;

// Rooms the requester is not a member of are left out without an error, and a large result is cut
// to what one response carries.
std::unique_ptr<RoomsByRoomIdsResponse> answer(const HandlerScope& scope, const RoomsByRoomIdsRequest& request);
// Refuses a name that trims to empty; the creator becomes the room's only member, as moderator.
std::unique_ptr<CreatePublicRoomResponse> answer(const HandlerScope& scope, const CreatePublicRoomRequest& request);
// An unknown room id is answered with the engine's not-found text.
std::unique_ptr<DeleteRoomResponse> answer(const HandlerScope& scope, const DeleteRoomRequest& request);
// Refuses a name that trims to empty before looking up the room, and keeps the room's properties.
std::unique_ptr<RenamePublicRoomResponse> answer(const HandlerScope& scope, const RenamePublicRoomRequest& request);
// Reuses the pair's existing private room, reopening it with fresh flags only when the requester's
// membership there is archived.
std::unique_ptr<CreatePrivateRoomResponse> answer(const HandlerScope& scope, const CreatePrivateRoomRequest& request);
std::unique_ptr<SetRoomArchivedResponse> answer(const HandlerScope& scope, const SetRoomArchivedRequest& request);
// Sets the moderator flag of the target user named in the request.
std::unique_ptr<SetPublicRoomModeratorResponse> answer(const HandlerScope& scope,
                                                        const SetPublicRoomModeratorRequest& request);
std::unique_ptr<SetRoomPinnedResponse> answer(const HandlerScope& scope, const SetRoomPinnedRequest& request);
// Adds the membership with default flags and answers with the request id alone.
std::unique_ptr<AddUserToPublicRoomResponse> answer(const HandlerScope& scope,
                                                     const AddUserToPublicRoomRequest& request);
// Answers an error when the user is not a member, which includes a repeated removal.
std::unique_ptr<RemoveUserFromPublicRoomResponse> answer(const HandlerScope& scope,
                                                          const RemoveUserFromPublicRoomRequest& request);
std::unique_ptr<SetRoomNotificationsMutedResponse> answer(const HandlerScope& scope,
                                                           const SetRoomNotificationsMutedRequest& request);
// This and the two following room-wide setters write nothing when the room already holds the
// requested value.
std::unique_ptr<SetAutoAddNewUsersToRoomResponse> answer(const HandlerScope& scope,
                                                          const SetAutoAddNewUsersToRoomRequest& request);
std::unique_ptr<SetCanUsersSelfAddToRoomResponse> answer(const HandlerScope& scope,
                                                          const SetCanUsersSelfAddToRoomRequest& request);
std::unique_ptr<SetCanUsersSelfRemoveFromRoomResponse> answer(const HandlerScope& scope,
                                                               const SetCanUsersSelfRemoveFromRoomRequest& request);
// Copies the source room's memberships into a new public room with default room settings.
std::unique_ptr<ClonePublicRoomResponse> answer(const HandlerScope& scope, const ClonePublicRoomRequest& request);
// Echoes the requested room ids in its response.
std::unique_ptr<AddUserToPublicRoomsResponse> answer(const HandlerScope& scope,
                                                      const AddUserToPublicRoomsRequest& request);

} // namespace network_message_processor_impl
