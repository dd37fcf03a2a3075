/*
 * Each class here is built from an X-macro list whose rows give a member's type, name, wire
 * adapter, two default values, a presence rule and the expression used to print it. The list goes
 * to TALMEX_EVENT_CLASS or TALMEX_RESPONSE_CLASS, with any extra declarations as a trailing
 * argument, and the .cpp expands the same list again with TALMEX_DEFINE_MESSAGE. The adapters are
 * named through creation_wire, whose aliases are set up in the .cpp before the definitions.
 * Renaming a member therefore also means changing its print expression, which names the m_ field
 * as a string.
 */
#pragma once

// The nudge event and the responses to creation, user administration and
// attachment and text-message synchronisation requests.

#include "message_table/MessageTable.h"
#include "messages/MessageAttachmentSet.h"

#include "attachment/Attachment.h"
#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "pages/EntityPageList.h"
#include "user/User.h"

#include <QByteArray>
#include <QMap>

namespace client_server_protocol {

// Room id to the summary checksum of that room's entities. Prints as
// {7:ab01, 12:}.
class RoomIdToChecksumMap : public QMap<qint64, QByteArray> {
public:
    // An empty map, which the checksum responses use as their default.
    RoomIdToChecksumMap() = default;
    // Not explicit, so a plain QMap<qint64, QByteArray> converts where this type is expected;
    // ChecksumMapWire pairs exactly these two types.
    RoomIdToChecksumMap(const QMap<qint64, QByteArray>& other) : QMap<qint64, QByteArray>(other) {}
    // Defined in the .cpp; it renders checksums as hex, so the map prints as readable text where
    // the checksum responses print this member.
    QString toString() const;
};

// Tells a client that another user nudged it in a room.
#define TALMEX_NudgeEvent_MEMBERS(M)                                \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")      \
    M(qint64, senderUserId, wire::Int64, 0, Required, 0, "m_senderUserId")
// Declared with the event macro rather than the response one, and both of its ids are Required on
// read.
TALMEX_EVENT_CLASS(NudgeEvent, TALMEX_NudgeEvent_MEMBERS)

// Writes an always empty error slot; a refused creation is a null attachment.
#define TALMEX_CreateAttachmentResponse_MEMBERS(M) \
    M(Attachment, attachment, creation_wire::AttachmentWire, {}, Required, {}, "m_attachment.toString()")
TALMEX_RESPONSE_CLASS(CreateAttachmentResponse, TALMEX_CreateAttachmentResponse_MEMBERS,
    static CreateAttachmentResponse sample();)

#define TALMEX_AttachmentsResponse_MEMBERS(M) \
    M(MessageAttachmentSet, attachments, creation_wire::AttachmentSetWire, {}, Required, {}, "m_attachments.size()")
TALMEX_RESPONSE_CLASS(AttachmentsResponse, TALMEX_AttachmentsResponse_MEMBERS)

#define TALMEX_AttachmentIdToLastModifiedResponse_MEMBERS(M)                                                      \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                   \
    M(EntityIdRange, requestedAttachmentIdRange, creation_wire::IdRangeWire, {}, Required, {},                                  \
      "m_requestedAttachmentIdRange.toString()")                                                                 \
    M(EntityIdToLastModifiedMap, attachmentIdToLastModifiedMap, creation_wire::IdToLastModifiedWire, {}, Required, {},          \
      "m_attachmentIdToLastModifiedMap.toString()")
TALMEX_RESPONSE_CLASS(AttachmentIdToLastModifiedResponse, TALMEX_AttachmentIdToLastModifiedResponse_MEMBERS)

#define TALMEX_AttachmentPagesResponse_MEMBERS(M)               \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId") \
    M(EntityPageList, attachmentPages, creation_wire::EntityPagesWire, {}, Required, {}, "m_attachmentPages.toString()")
TALMEX_RESPONSE_CLASS(AttachmentPagesResponse, TALMEX_AttachmentPagesResponse_MEMBERS)

#define TALMEX_AttachmentSummaryChecksumsResponse_MEMBERS(M) \
    M(RoomIdToChecksumMap, roomIdToChecksumMap, creation_wire::ChecksumMapWire, {}, Required, {}, "m_roomIdToChecksumMap")
TALMEX_RESPONSE_CLASS(AttachmentSummaryChecksumsResponse, TALMEX_AttachmentSummaryChecksumsResponse_MEMBERS)

#define TALMEX_SetUserPasswordResponse_MEMBERS(M) M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")
TALMEX_RESPONSE_CLASS(SetUserPasswordResponse, TALMEX_SetUserPasswordResponse_MEMBERS,
    SetUserPasswordResponse(qint32 requestId, const ResponseError& error, qint64 userId);)

#define TALMEX_SetUserNameResponse_MEMBERS(M) M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")
TALMEX_RESPONSE_CLASS(SetUserNameResponse, TALMEX_SetUserNameResponse_MEMBERS,
    SetUserNameResponse(qint32 requestId, const ResponseError& error, qint64 userId);)

#define TALMEX_CreateUserResponse_MEMBERS(M) \
    M(User, createdUser, creation_wire::UserWire, {}, Required, {}, "m_createdUser.toString()")
TALMEX_RESPONSE_CLASS(CreateUserResponse, TALMEX_CreateUserResponse_MEMBERS,
    CreateUserResponse(qint32 requestId, const ResponseError& error, const User& createdUser);)

// A missing or unreadable room id reads as -1 without failing the message.
#define TALMEX_CreatePrivateRoomResponse_MEMBERS(M) \
    M(qint64, createdRoomId, creation_wire::LenientIdWire, -1, Required, -1, "m_createdRoomId")
TALMEX_RESPONSE_CLASS(CreatePrivateRoomResponse, TALMEX_CreatePrivateRoomResponse_MEMBERS)

#define TALMEX_CreatePublicRoomResponse_MEMBERS(M) \
    M(qint64, createdRoomId, wire::Int64, -1, Required, -1, "m_createdRoomId")
TALMEX_RESPONSE_CLASS(CreatePublicRoomResponse, TALMEX_CreatePublicRoomResponse_MEMBERS)

#define TALMEX_UpdateTextMessageResponse_MEMBERS(M) \
    M(qint64, updatedTextMessageId, wire::Int64, -1, Required, -1, "m_updatedTextMessageId")
TALMEX_RESPONSE_CLASS(UpdateTextMessageResponse, TALMEX_UpdateTextMessageResponse_MEMBERS)

#define TALMEX_CreateTextMessageResponse_MEMBERS(M) \
    M(qint64, createdTextMessageId, wire::Int64, -1, Required, -1, "m_createdTextMessageId")
TALMEX_RESPONSE_CLASS(CreateTextMessageResponse, TALMEX_CreateTextMessageResponse_MEMBERS)

#define TALMEX_TextMessageIdToLastModifiedResponse_MEMBERS(M)                                                    \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                   \
    M(EntityIdRange, requestedTextMessageIdRange, creation_wire::IdRangeWire, {}, Required, {},                                 \
      "m_requestedTextMessageIdRange.toString()")                                                                \
    M(EntityIdToLastModifiedMap, textMessageIdToLastModifiedMap, creation_wire::IdToLastModifiedWire, {}, Required, {},         \
      "m_textMessageIdToLastModifiedMap.toString()")
TALMEX_RESPONSE_CLASS(TextMessageIdToLastModifiedResponse, TALMEX_TextMessageIdToLastModifiedResponse_MEMBERS)

#define TALMEX_TextMessageSummaryChecksumsResponse_MEMBERS(M) \
    M(RoomIdToChecksumMap, roomIdToChecksumMap, creation_wire::ChecksumMapWire, {}, Required, {}, "m_roomIdToChecksumMap")
TALMEX_RESPONSE_CLASS(TextMessageSummaryChecksumsResponse, TALMEX_TextMessageSummaryChecksumsResponse_MEMBERS)

} // namespace client_server_protocol
