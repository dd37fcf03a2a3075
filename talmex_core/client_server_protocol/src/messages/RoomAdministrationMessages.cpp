/*
 * Defines the room administration messages, thirteen requests and ten member-less responses, and
 * lists all twenty-three in the table that roomAdministrationMessageFamily returns as a span.
 * Their member lists come from the header.
 */
#include "messages/RoomAdministrationMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

// Ten requests take NoRequestIdEntry and three take NoFlags. RemoveUserFromPublicRoomRequest
// expands the AddUserToPublicRoomRequest member list, so the two share one layout and change
// together. CreatePublicRoomRequest, CreatePrivateRoomRequest and UpdateTextMessageRequest have no
// response defined in this file.
TALMEX_DEFINE_MESSAGE(CreatePublicRoomRequest, TALMEX_CreatePublicRoomRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(DeleteRoomRequest, TALMEX_DeleteRoomRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(RenamePublicRoomRequest, TALMEX_RenamePublicRoomRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(CreatePrivateRoomRequest, TALMEX_CreatePrivateRoomRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetRoomArchivedRequest, TALMEX_SetRoomArchivedRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(RenameAttachmentRequest, TALMEX_RenameAttachmentRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(DeleteAttachmentRequest, TALMEX_DeleteAttachmentRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetPublicRoomModeratorRequest, TALMEX_SetPublicRoomModeratorRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UpdateTextMessageRequest, TALMEX_UpdateTextMessageRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetRoomPinnedRequest, TALMEX_SetRoomPinnedRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(AddUserToPublicRoomRequest, TALMEX_AddUserToPublicRoomRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(RemoveUserFromPublicRoomRequest, TALMEX_AddUserToPublicRoomRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SendNudgeRequest, TALMEX_SendNudgeRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DeleteRoomResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(RenamePublicRoomResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetRoomArchivedResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(RenameAttachmentResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DeleteAttachmentResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetPublicRoomModeratorResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetRoomPinnedResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AddUserToPublicRoomResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(RemoveUserFromPublicRoomResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SendNudgeResponse, TALMEX_NO_MEMBERS, NoFlags)

namespace {
// Unlike the other families, the requests come first as a block and the responses follow in the
// same order; a class left out of this table is not in the returned span.
const MessageClassInfo kRoomAdministrationFamily[] = {
    messageClassInfo<CreatePublicRoomRequest>(),
    messageClassInfo<DeleteRoomRequest>(),
    messageClassInfo<RenamePublicRoomRequest>(),
    messageClassInfo<CreatePrivateRoomRequest>(),
    messageClassInfo<SetRoomArchivedRequest>(),
    messageClassInfo<RenameAttachmentRequest>(),
    messageClassInfo<DeleteAttachmentRequest>(),
    messageClassInfo<SetPublicRoomModeratorRequest>(),
    messageClassInfo<UpdateTextMessageRequest>(),
    messageClassInfo<SetRoomPinnedRequest>(),
    messageClassInfo<AddUserToPublicRoomRequest>(),
    messageClassInfo<RemoveUserFromPublicRoomRequest>(),
    messageClassInfo<SendNudgeRequest>(),
    messageClassInfo<DeleteRoomResponse>(),
    messageClassInfo<RenamePublicRoomResponse>(),
    messageClassInfo<SetRoomArchivedResponse>(),
    messageClassInfo<RenameAttachmentResponse>(),
    messageClassInfo<DeleteAttachmentResponse>(),
    messageClassInfo<SetPublicRoomModeratorResponse>(),
    messageClassInfo<SetRoomPinnedResponse>(),
    messageClassInfo<AddUserToPublicRoomResponse>(),
    messageClassInfo<RemoveUserFromPublicRoomResponse>(),
    messageClassInfo<SendNudgeResponse>(),
};
} // namespace

// Returns the same twenty-three entries on every call.
std::span<const MessageClassInfo> roomAdministrationMessageFamily()
{
    // The array has static storage, so the span stays valid for the whole run.
    return kRoomAdministrationFamily;
}

} // namespace client_server_protocol
