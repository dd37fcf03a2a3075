/*
 * Declares one final handler class per room request, each deriving from AnsweringRequestHandler
 * for its request type and only inheriting its constructors, so the classes add no fields or
 * methods. RoomRequests.h, included here, declares an answer overload taking each of these request
 * types.
 */
#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/rooms/RoomRequests.h"

// The handlers of the room requests.
namespace network_message_processor_impl {

// Its answer lists only requested rooms the requester belongs to, with their members, cut to what
// fits one response.
class RoomsByRoomIdsRequestHandler final : public AnsweringRequestHandler<RoomsByRoomIdsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class CreatePublicRoomRequestHandler final : public AnsweringRequestHandler<CreatePublicRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class DeleteRoomRequestHandler final : public AnsweringRequestHandler<DeleteRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class RenamePublicRoomRequestHandler final : public AnsweringRequestHandler<RenamePublicRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer reuses an existing private room between the two users, reopening it only when the
// requester's membership there is archived.
class CreatePrivateRoomRequestHandler final : public AnsweringRequestHandler<CreatePrivateRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetRoomArchivedRequestHandler final : public AnsweringRequestHandler<SetRoomArchivedRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetPublicRoomModeratorRequestHandler final : public AnsweringRequestHandler<SetPublicRoomModeratorRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetRoomPinnedRequestHandler final : public AnsweringRequestHandler<SetRoomPinnedRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class AddUserToPublicRoomRequestHandler final : public AnsweringRequestHandler<AddUserToPublicRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class RemoveUserFromPublicRoomRequestHandler final : public AnsweringRequestHandler<RemoveUserFromPublicRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetRoomNotificationsMutedRequestHandler final
    : public AnsweringRequestHandler<SetRoomNotificationsMutedRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetAutoAddNewUsersToRoomRequestHandler final : public AnsweringRequestHandler<SetAutoAddNewUsersToRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetCanUsersSelfAddToRoomRequestHandler final : public AnsweringRequestHandler<SetCanUsersSelfAddToRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetCanUsersSelfRemoveFromRoomRequestHandler final
    : public AnsweringRequestHandler<SetCanUsersSelfRemoveFromRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer copies every membership of the source room, with its flags, into a new public room
// and makes the requester a moderator there.
class ClonePublicRoomRequestHandler final : public AnsweringRequestHandler<ClonePublicRoomRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer adds the user to each listed room and echoes the listed room ids back.
class AddUserToPublicRoomsRequestHandler final : public AnsweringRequestHandler<AddUserToPublicRoomsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

} // namespace network_message_processor_impl
