/*
 * Collects the room request handlers, from room lookup through creation, renaming, archiving,
 * pinning, moderation and membership changes, into one static table that is handed out as a span.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/rooms/RoomRequestHandlers.h"

namespace network_message_processor_impl {

namespace {

// Sixteen entries, one per handler class; the array has static storage, so the span below refers
// to it for the whole run.
const RequestHandlerTableEntry kRoomHandlers[] = {
    handlerEntry<RoomsByRoomIdsRequestHandler>(),
    handlerEntry<CreatePublicRoomRequestHandler>(),
    handlerEntry<DeleteRoomRequestHandler>(),
    handlerEntry<RenamePublicRoomRequestHandler>(),
    handlerEntry<CreatePrivateRoomRequestHandler>(),
    handlerEntry<SetRoomArchivedRequestHandler>(),
    handlerEntry<SetPublicRoomModeratorRequestHandler>(),
    handlerEntry<SetRoomPinnedRequestHandler>(),
    handlerEntry<AddUserToPublicRoomRequestHandler>(),
    handlerEntry<RemoveUserFromPublicRoomRequestHandler>(),
    handlerEntry<SetRoomNotificationsMutedRequestHandler>(),
    handlerEntry<SetAutoAddNewUsersToRoomRequestHandler>(),
    handlerEntry<SetCanUsersSelfAddToRoomRequestHandler>(),
    handlerEntry<SetCanUsersSelfRemoveFromRoomRequestHandler>(),
    handlerEntry<ClonePublicRoomRequestHandler>(),
    handlerEntry<AddUserToPublicRoomsRequestHandler>(),
};

} // namespace

// The table of the room handlers.
std::span<const RequestHandlerTableEntry> roomHandlers()
{
    // The array converts to a span of its full length without being copied.
    return kRoomHandlers;
}

} // namespace network_message_processor_impl
