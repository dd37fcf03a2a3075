/*
 * Declares the session, presence, idle-state and room-option messages through member-list macros.
 * Each M entry gives the member's type, name, wire codec, default and null values, Required and a
 * debug-text expression, and the source passes the same macro to TALMEX_DEFINE_MESSAGE. Presence
 * travels through wire::Enum8 with Undefined as its default, and each room request pairs a room id
 * with one bool. AddUserToPublicRooms sends its room ids as a FlatSet but gets the added ids back
 * as a QList, which keeps order and repeats. ClonePublicRoom answers with a room id whose default
 * is -1, and DataSyncRequiredEvent carries nothing.
 */
#pragma once

// Session settings, presence, idle state and room option messages.

#include "message_table/MessageTable.h"

#include "session/PresenceStatus.h"
#include "session/UserSessionSettings.h"
#include "sets/FlatSet.h"

#include <QList>

namespace client_server_protocol {

// Settings bytes that do not decode give null settings, not a failure.
#define TALMEX_SetUserSessionSettingsRequest_MEMBERS(M)                                                         \
    M(UserSessionSettings, userSessionSettings, wire::Record<UserSessionSettings>, {}, Required, {},            \
      "m_userSessionSettings.toString()")
// The only class in this header with a sample; it is passed as the macro's last argument so it
// lands inside the class body.
TALMEX_REQUEST_CLASS(SetUserSessionSettingsRequest, TALMEX_SetUserSessionSettingsRequest_MEMBERS,
    static SetUserSessionSettingsRequest sample();)
TALMEX_RESPONSE_CLASS(SetUserSessionSettingsResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetPresenceStatusRequest_MEMBERS(M)                                                              \
    M(PresenceStatus, presenceStatus, wire::Enum8<PresenceStatus>, PresenceStatus::Undefined, Required,         \
      PresenceStatus::Undefined, "m_presenceStatus.name()")
TALMEX_REQUEST_CLASS(SetPresenceStatusRequest, TALMEX_SetPresenceStatusRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetPresenceStatusResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetIdleStateRequest_MEMBERS(M) M(bool, isIdleState, wire::Bool, false, Required, false, "m_isIdleState")
TALMEX_REQUEST_CLASS(SetIdleStateRequest, TALMEX_SetIdleStateRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetIdleStateResponse, TALMEX_NO_MEMBERS)

#define TALMEX_AddUserToPublicRoomsRequest_MEMBERS(M)                                                           \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                  \
    M(FlatSet<qint64>, roomIds, wire::FlatSetInt64, {}, Required, {}, "m_roomIds")
TALMEX_REQUEST_CLASS(AddUserToPublicRoomsRequest, TALMEX_AddUserToPublicRoomsRequest_MEMBERS)

// The rooms the user was added to, in the order received.
#define TALMEX_AddUserToPublicRoomsResponse_MEMBERS(M)                                                          \
    M(QList<qint64>, userAddedToRoomIds, wire::Int64List, {}, Required, {}, "m_userAddedToRoomIds")
TALMEX_RESPONSE_CLASS(AddUserToPublicRoomsResponse, TALMEX_AddUserToPublicRoomsResponse_MEMBERS,
    AddUserToPublicRoomsResponse(qint32 requestId, const ResponseError& error, const QList<qint64>& roomIds)
        : Response(kType, requestId, error), m_userAddedToRoomIds(roomIds) {})

#define TALMEX_ClonePublicRoomRequest_MEMBERS(M)                                                                \
    M(qint64, roomIdToBeCloned, wire::Int64, 0, Required, 0, "m_roomIdToBeCloned")                              \
    M(QString, clonedRoomName, wire::String, {}, Required, {}, "m_clonedRoomName")
TALMEX_REQUEST_CLASS(ClonePublicRoomRequest, TALMEX_ClonePublicRoomRequest_MEMBERS)

// The id of the new room; -1 in the null form and after an error.
#define TALMEX_ClonePublicRoomResponse_MEMBERS(M)                                                               \
    M(qint64, createdRoomId, wire::Int64, -1, Required, -1, "m_createdRoomId")
TALMEX_RESPONSE_CLASS(ClonePublicRoomResponse, TALMEX_ClonePublicRoomResponse_MEMBERS)

#define TALMEX_SetCanUsersSelfRemoveFromRoomRequest_MEMBERS(M)                                                  \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                  \
    M(bool, canUsersSelfRemoveFromRoom, wire::Bool, false, Required, false, "m_canUsersSelfRemoveFromRoom")
TALMEX_REQUEST_CLASS(SetCanUsersSelfRemoveFromRoomRequest, TALMEX_SetCanUsersSelfRemoveFromRoomRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetCanUsersSelfRemoveFromRoomResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetCanUsersSelfAddToRoomRequest_MEMBERS(M)                                                       \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                  \
    M(bool, canUsersSelfAddToRoom, wire::Bool, false, Required, false, "m_canUsersSelfAddToRoom")
TALMEX_REQUEST_CLASS(SetCanUsersSelfAddToRoomRequest, TALMEX_SetCanUsersSelfAddToRoomRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetCanUsersSelfAddToRoomResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetAutoAddNewUsersToRoomRequest_MEMBERS(M)                                                       \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                  \
    M(bool, autoAddNewUsersToRoom, wire::Bool, false, Required, false, "m_autoAddNewUsersToRoom")
TALMEX_REQUEST_CLASS(SetAutoAddNewUsersToRoomRequest, TALMEX_SetAutoAddNewUsersToRoomRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetAutoAddNewUsersToRoomResponse, TALMEX_NO_MEMBERS)

// Tells a client to synchronise its data again; carries no values.
TALMEX_EMPTY_EVENT_CLASS(DataSyncRequiredEvent)

} // namespace client_server_protocol
