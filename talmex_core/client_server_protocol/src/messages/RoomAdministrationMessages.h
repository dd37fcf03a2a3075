/*
 * Declares the wire messages for creating, renaming, archiving, pinning and deleting rooms,
 * renaming and deleting attachments, moderator and membership changes, text message updates and
 * nudges. Each request's fields are written once as a row-list macro named <Message>_MEMBERS, and
 * TALMEX_REQUEST_CLASS expands that list into the class. RemoveUserFromPublicRoomRequest reuses
 * the add request's row list, so editing that list changes both messages at once. Every response
 * declared here is built from TALMEX_NO_MEMBERS, so these replies carry no values of their own.
 */
#pragma once

// Room, attachment and membership administration requests, the nudge request,
// and the bare responses that answer them.

#include "message_table/MessageTable.h"

#include "sets/FlatSet.h"
#include "text_message/TextMarkupType.h"
#include "text_message/TextMessageType.h"

namespace client_server_protocol {

// Each row reads: C++ type, field name, wire codec, a default, the presence rule, the value a read
// gives when that rule is not met, and the expression printed for the field. Required rows put the
// same empty value in both default slots. Only rows under Exactly(n) or AtLeast(n) can fall back;
// elsewhere the per-page requests fall back to 10 this way. A printed expression can differ from
// the value, as with m_properties.size() below, which keeps byte content out of the text form.
#define TALMEX_CreatePublicRoomRequest_MEMBERS(M) M(QString, roomName, wire::String, {}, Required, {}, "m_roomName")
// Expands the row list into the CreatePublicRoomRequest class. The definition side passes the same
// _MEMBERS macro to TALMEX_DEFINE_MESSAGE, as the family sources do, so each list is named once
// and shared by declaration and definition.
TALMEX_REQUEST_CLASS(CreatePublicRoomRequest, TALMEX_CreatePublicRoomRequest_MEMBERS)

#define TALMEX_DeleteRoomRequest_MEMBERS(M) M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")
TALMEX_REQUEST_CLASS(DeleteRoomRequest, TALMEX_DeleteRoomRequest_MEMBERS)

#define TALMEX_RenamePublicRoomRequest_MEMBERS(M)                                                              \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(QString, roomName, wire::String, {}, Required, {}, "m_roomName")
TALMEX_REQUEST_CLASS(RenamePublicRoomRequest, TALMEX_RenamePublicRoomRequest_MEMBERS)

// userId: the other user of the new private room.
#define TALMEX_CreatePrivateRoomRequest_MEMBERS(M) M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")
TALMEX_REQUEST_CLASS(CreatePrivateRoomRequest, TALMEX_CreatePrivateRoomRequest_MEMBERS)

// The flag is read only from a list of exactly three values; otherwise false.
#define TALMEX_SetRoomArchivedRequest_MEMBERS(M)                                                               \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(bool, isRoomArchived, wire::Bool, false, Exactly(3), false, "m_isRoomArchived")
TALMEX_REQUEST_CLASS(SetRoomArchivedRequest, TALMEX_SetRoomArchivedRequest_MEMBERS)

#define TALMEX_RenameAttachmentRequest_MEMBERS(M)                                                              \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")                                     \
    M(QString, attachmentFileName, wire::String, {}, Required, {}, "m_attachmentFileName")
TALMEX_REQUEST_CLASS(RenameAttachmentRequest, TALMEX_RenameAttachmentRequest_MEMBERS)

#define TALMEX_DeleteAttachmentRequest_MEMBERS(M)                                                              \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")
TALMEX_REQUEST_CLASS(DeleteAttachmentRequest, TALMEX_DeleteAttachmentRequest_MEMBERS)

#define TALMEX_SetPublicRoomModeratorRequest_MEMBERS(M)                                                        \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, targetUserId, wire::Int64, 0, Required, 0, "m_targetUserId")                                     \
    M(bool, isModerator, wire::Bool, false, Required, false, "m_isModerator")
TALMEX_REQUEST_CLASS(SetPublicRoomModeratorRequest, TALMEX_SetPublicRoomModeratorRequest_MEMBERS)

// properties: the text message properties' byte form, decoded by the handler.
#define TALMEX_UpdateTextMessageRequest_MEMBERS(M)                                                             \
    M(qint64, textMessageId, wire::Int64, 0, Required, 0, "m_textMessageId")                                   \
    M(TextMessageType, textMessageType, wire::Enum16<TextMessageType>, TextMessageType::Regular, Required,     \
      TextMessageType::Regular, "m_textMessageType.name()")                                                    \
    M(TextMarkupType, textMarkupType, wire::Enum8<TextMarkupType>, TextMarkupType::TextPlain, Required,        \
      TextMarkupType::TextPlain, "m_textMarkupType.name()")                                                    \
    M(QString, text, wire::String, {}, Required, {}, "m_text")                                                 \
    M(QByteArray, properties, wire::ByteArray, {}, Required, {}, "m_properties.size()")
TALMEX_REQUEST_CLASS(UpdateTextMessageRequest, TALMEX_UpdateTextMessageRequest_MEMBERS)

#define TALMEX_SetRoomPinnedRequest_MEMBERS(M)                                                                 \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(bool, isRoomPinned, wire::Bool, false, Exactly(3), false, "m_isRoomPinned")
TALMEX_REQUEST_CLASS(SetRoomPinnedRequest, TALMEX_SetRoomPinnedRequest_MEMBERS)

#define TALMEX_AddUserToPublicRoomRequest_MEMBERS(M)                                                           \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                 \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")
TALMEX_REQUEST_CLASS(AddUserToPublicRoomRequest, TALMEX_AddUserToPublicRoomRequest_MEMBERS)
TALMEX_REQUEST_CLASS(RemoveUserFromPublicRoomRequest, TALMEX_AddUserToPublicRoomRequest_MEMBERS)

#define TALMEX_SendNudgeRequest_MEMBERS(M)                                                                     \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(FlatSet<qint64>, userIds, wire::FlatSetInt64, {}, Required, {}, "m_userIds")
TALMEX_REQUEST_CLASS(SendNudgeRequest, TALMEX_SendNudgeRequest_MEMBERS)

TALMEX_RESPONSE_CLASS(DeleteRoomResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(RenamePublicRoomResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SetRoomArchivedResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(RenameAttachmentResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(DeleteAttachmentResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SetPublicRoomModeratorResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SetRoomPinnedResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(AddUserToPublicRoomResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(RemoveUserFromPublicRoomResponse, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(SendNudgeResponse, TALMEX_NO_MEMBERS)

} // namespace client_server_protocol
