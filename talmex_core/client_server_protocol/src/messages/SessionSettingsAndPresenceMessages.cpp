/*
 * Generates the session-settings, presence, idle-state and room-option message classes from the
 * member lists their header declares. It also defines the one hand-written sample and collects all
 * 17 classes in a static array that sessionSettingsAndPresenceMessageFamily returns as a span.
 */
#include "messages/SessionSettingsAndPresenceMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

// The five room requests pass NoRequestIdEntry, while every other class here passes NoFlags. Each
// member list is the same macro the header used to declare the class, so declaration and codec
// agree.
TALMEX_DEFINE_MESSAGE(SetUserSessionSettingsRequest, TALMEX_SetUserSessionSettingsRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserSessionSettingsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetPresenceStatusRequest, TALMEX_SetPresenceStatusRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetPresenceStatusResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetIdleStateRequest, TALMEX_SetIdleStateRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetIdleStateResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AddUserToPublicRoomsRequest, TALMEX_AddUserToPublicRoomsRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(AddUserToPublicRoomsResponse, TALMEX_AddUserToPublicRoomsResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ClonePublicRoomRequest, TALMEX_ClonePublicRoomRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(ClonePublicRoomResponse, TALMEX_ClonePublicRoomResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetCanUsersSelfRemoveFromRoomRequest, TALMEX_SetCanUsersSelfRemoveFromRoomRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetCanUsersSelfRemoveFromRoomResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetCanUsersSelfAddToRoomRequest, TALMEX_SetCanUsersSelfAddToRoomRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetCanUsersSelfAddToRoomResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetAutoAddNewUsersToRoomRequest, TALMEX_SetAutoAddNewUsersToRoomRequest_MEMBERS,
                      NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetAutoAddNewUsersToRoomResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DataSyncRequiredEvent, TALMEX_NO_MEMBERS, NoFlags)

// The round-trip test's sample: settings that are not null.
SetUserSessionSettingsRequest SetUserSessionSettingsRequest::sample()
{
    // Built from explicit values with request id 7, like the other families' samples, rather than
    // from a default-constructed record.
    return SetUserSessionSettingsRequest(7, UserSessionSettings(true, false, true));
}

namespace {
// One entry per class: eight request/response pairs, then the event, which has no response.
const MessageClassInfo kSessionSettingsAndPresenceFamily[] = {
    messageClassInfo<SetUserSessionSettingsRequest>(),
    messageClassInfo<SetUserSessionSettingsResponse>(),
    messageClassInfo<SetPresenceStatusRequest>(),
    messageClassInfo<SetPresenceStatusResponse>(),
    messageClassInfo<SetIdleStateRequest>(),
    messageClassInfo<SetIdleStateResponse>(),
    messageClassInfo<AddUserToPublicRoomsRequest>(),
    messageClassInfo<AddUserToPublicRoomsResponse>(),
    messageClassInfo<ClonePublicRoomRequest>(),
    messageClassInfo<ClonePublicRoomResponse>(),
    messageClassInfo<SetCanUsersSelfRemoveFromRoomRequest>(),
    messageClassInfo<SetCanUsersSelfRemoveFromRoomResponse>(),
    messageClassInfo<SetCanUsersSelfAddToRoomRequest>(),
    messageClassInfo<SetCanUsersSelfAddToRoomResponse>(),
    messageClassInfo<SetAutoAddNewUsersToRoomRequest>(),
    messageClassInfo<SetAutoAddNewUsersToRoomResponse>(),
    messageClassInfo<DataSyncRequiredEvent>(),
};
} // namespace

// A view of the static array, valid for the whole run.
std::span<const MessageClassInfo> sessionSettingsAndPresenceMessageFamily()
{
    return kSessionSettingsAndPresenceFamily;
}

} // namespace client_server_protocol
