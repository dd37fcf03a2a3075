/*
 * Declares each message of this group as a member table expanded by TALMEX_REQUEST_CLASS or
 * TALMEX_RESPONSE_CLASS, so the codecs the .cpp defines read and write exactly these members in
 * the listed order. Permission sets travel through wire::PermissionSetBytes and print by their
 * toString. Room, user, message and attachment ids are plain 64-bit integers, and assignee ids
 * form a FlatSet. The mute flag is the only member that is not Required: under Exactly(3) a list
 * of any other length, shorter or longer, leaves it false. All seven responses carry no members.
 */
#pragma once

// Basic permission queries and settings, room notification muting, web-API
// token renewal, issue assignees, moving an attachment and starting a call,
// with the bare responses of the settings.

#include "message_table/MessageTable.h"

#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "sets/FlatSet.h"

namespace client_server_protocol {

// The three permission queries carry no members, so only their message type tells them apart. To
// give one a member, a _MEMBERS table must be passed both here and in the .cpp's
// TALMEX_DEFINE_MESSAGE, which now passes TALMEX_NO_MEMBERS; otherwise the class and its codec
// disagree.
TALMEX_REQUEST_CLASS(BasicGlobalPermissionsRequest, TALMEX_NO_MEMBERS)
TALMEX_REQUEST_CLASS(BasicPublicRoomPermissionsRequest, TALMEX_NO_MEMBERS)
TALMEX_REQUEST_CLASS(BasicPrivateRoomPermissionsRequest, TALMEX_NO_MEMBERS)

#define TALMEX_SetBasicGlobalPermissionsRequest_MEMBERS(M)                                                      \
    M(GlobalPermissions, basicGlobalPermissions, wire::PermissionSetBytes<GlobalPermissions>, {}, Required, {}, \
      "m_basicGlobalPermissions.toString()")
TALMEX_REQUEST_CLASS(SetBasicGlobalPermissionsRequest, TALMEX_SetBasicGlobalPermissionsRequest_MEMBERS)

#define TALMEX_SetBasicPublicRoomPermissionsRequest_MEMBERS(M)                                                  \
    M(RoomPermissions, basicPublicRoomPermissions, wire::PermissionSetBytes<RoomPermissions>, {}, Required, {}, \
      "m_basicPublicRoomPermissions.toString()")
TALMEX_REQUEST_CLASS(SetBasicPublicRoomPermissionsRequest, TALMEX_SetBasicPublicRoomPermissionsRequest_MEMBERS)

#define TALMEX_SetBasicPrivateRoomPermissionsRequest_MEMBERS(M)                                                  \
    M(RoomPermissions, basicPrivateRoomPermissions, wire::PermissionSetBytes<RoomPermissions>, {}, Required, {}, \
      "m_basicPrivateRoomPermissions.toString()")
TALMEX_REQUEST_CLASS(SetBasicPrivateRoomPermissionsRequest, TALMEX_SetBasicPrivateRoomPermissionsRequest_MEMBERS)

// The flag is read only from a list of exactly three values; otherwise false.
#define TALMEX_SetRoomNotificationsMutedRequest_MEMBERS(M)                                                     \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(bool, isRoomNotificationsMuted, wire::Bool, false, Exactly(3), false, "m_isRoomNotificationsMuted")
TALMEX_REQUEST_CLASS(SetRoomNotificationsMutedRequest, TALMEX_SetRoomNotificationsMutedRequest_MEMBERS)

// A new web-API access token for a user, expiring at a UTC time in ms.
#define TALMEX_RenewWebApiAccessTokenRequest_MEMBERS(M)                                                        \
    M(qint64, targetUserId, wire::Int64, 0, Required, 0, "m_targetUserId")                                     \
    M(qint64, expireUtcInMillis, wire::Int64, 0, Required, 0, "m_expireUtcInMillis")
TALMEX_REQUEST_CLASS(RenewWebApiAccessTokenRequest, TALMEX_RenewWebApiAccessTokenRequest_MEMBERS)

#define TALMEX_SetIssueAssigneesRequest_MEMBERS(M)                                                             \
    M(qint64, textMessageId, wire::Int64, 0, Required, 0, "m_textMessageId")                                   \
    M(FlatSet<qint64>, issueAssigneesUserIds, wire::FlatSetInt64, {}, Required, {}, "m_issueAssigneesUserIds")
TALMEX_REQUEST_CLASS(SetIssueAssigneesRequest, TALMEX_SetIssueAssigneesRequest_MEMBERS)

#define TALMEX_MoveAttachmentToAnotherTextMessageRequest_MEMBERS(M)                                            \
    M(qint64, attachmentIdToBeMoved, wire::Int64, 0, Required, 0, "m_attachmentIdToBeMoved")                   \
    M(qint64, textMessageIdToMoveInto, wire::Int64, 0, Required, 0, "m_textMessageIdToMoveInto")
TALMEX_REQUEST_CLASS(MoveAttachmentToAnotherTextMessageRequest, TALMEX_MoveAttachmentToAnotherTextMessageRequest_MEMBERS)

// callId: the call's identifier, opaque bytes chosen by the caller.
#define TALMEX_StartCallRequest_MEMBERS(M)                                                                     \
    M(QByteArray, callId, wire::ByteArray, {}, Required, {}, "m_callId")                                       \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, calleeUserId, wire::Int64, 0, Required, 0, "m_calleeUserId")
TALMEX_REQUEST_CLASS(StartCallRequest, TALMEX_StartCallRequest_MEMBERS)

TALMEX_RESPONSE_CLASS(SetBasicGlobalPermissionsResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SetBasicPublicRoomPermissionsResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SetRoomNotificationsMutedResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SetIssueAssigneesResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SetBasicPrivateRoomPermissionsResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(MoveAttachmentToAnotherTextMessageResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(StartCallResponse, TALMEX_NO_MEMBERS)

} // namespace client_server_protocol
