#pragma once

// The server's error event and the checksum, page and by-id requests.

#include "message_table/MessageTable.h"

#include "pages/EntityIdRange.h"
#include "sets/FlatSet.h"

#include <QString>

namespace client_server_protocol {

// Tells a client that the server refused or could not handle its message.
#define TALMEX_ServerErrorEvent_MEMBERS(M) \
    M(QString, explanation, wire::String, {}, Required, {}, "m_explanation")
TALMEX_EVENT_CLASS(ServerErrorEvent, TALMEX_ServerErrorEvent_MEMBERS)

#define TALMEX_UserIntercomSummariesRequest_MEMBERS TALMEX_NO_MEMBERS
TALMEX_REQUEST_CLASS(UserIntercomSummariesRequest, TALMEX_UserIntercomSummariesRequest_MEMBERS)

#define TALMEX_UserPicturesChecksumRequest_MEMBERS TALMEX_NO_MEMBERS
TALMEX_REQUEST_CLASS(UserPicturesChecksumRequest, TALMEX_UserPicturesChecksumRequest_MEMBERS)

#define TALMEX_UserPictureRequest_MEMBERS(M)                    \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId") \
    M(qint64, userPictureLastModifiedUtcMillis, wire::Int64, 0, Required, 0, "m_userPictureLastModifiedUtcMillis")
TALMEX_REQUEST_CLASS(UserPictureRequest, TALMEX_UserPictureRequest_MEMBERS)

// The per-page values below are read only under their exact value count;
// any other count gives 10.
#define TALMEX_TextMessageSummaryChecksumsRequest_MEMBERS(M) \
    M(qint32, textMessagesPerPage, wire::Int32, 0, Exactly(2), 10, "m_textMessagesPerPage")
TALMEX_REQUEST_CLASS(TextMessageSummaryChecksumsRequest, TALMEX_TextMessageSummaryChecksumsRequest_MEMBERS)

#define TALMEX_TextMessageIdToLastModifiedRequest_MEMBERS(M)                                             \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                           \
    M(EntityIdRange, textMessageIdRange, sync_wire::IdRangeWire, {}, Required, {}, "m_textMessageIdRange.toString()")
// A range read back is never null, so the sample holds a real one.
TALMEX_REQUEST_CLASS(TextMessageIdToLastModifiedRequest, TALMEX_TextMessageIdToLastModifiedRequest_MEMBERS,
    static TextMessageIdToLastModifiedRequest sample() { return TextMessageIdToLastModifiedRequest(7, 11, EntityIdRange(12, 13)); })

#define TALMEX_AttachmentSummaryChecksumsRequest_MEMBERS(M) \
    M(qint32, attachmentsPerPage, wire::Int32, 0, Exactly(2), 10, "m_attachmentsPerPage")
TALMEX_REQUEST_CLASS(AttachmentSummaryChecksumsRequest, TALMEX_AttachmentSummaryChecksumsRequest_MEMBERS)

#define TALMEX_AttachmentPagesRequest_MEMBERS(M)                \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId") \
    M(qint32, attachmentsPerPage, wire::Int32, 0, Exactly(3), 10, "m_attachmentsPerPage")
TALMEX_REQUEST_CLASS(AttachmentPagesRequest, TALMEX_AttachmentPagesRequest_MEMBERS)

#define TALMEX_AttachmentIdToLastModifiedRequest_MEMBERS(M)                                              \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                           \
    M(EntityIdRange, attachmentIdRange, sync_wire::IdRangeWire, {}, Required, {}, "m_attachmentIdRange.toString()")
// A range read back is never null, so the sample holds a real one.
TALMEX_REQUEST_CLASS(AttachmentIdToLastModifiedRequest, TALMEX_AttachmentIdToLastModifiedRequest_MEMBERS,
    static AttachmentIdToLastModifiedRequest sample() { return AttachmentIdToLastModifiedRequest(7, 11, EntityIdRange(12, 13)); })

#define TALMEX_UsersByUserIdsRequest_MEMBERS(M) \
    M(FlatSet<qint64>, userIds, wire::FlatSetInt64, {}, Required, {}, "m_userIds")
TALMEX_REQUEST_CLASS(UsersByUserIdsRequest, TALMEX_UsersByUserIdsRequest_MEMBERS)

#define TALMEX_RoomsByRoomIdsRequest_MEMBERS(M) \
    M(FlatSet<qint64>, roomIds, wire::FlatSetInt64, {}, Required, {}, "m_roomIds")
TALMEX_REQUEST_CLASS(RoomsByRoomIdsRequest, TALMEX_RoomsByRoomIdsRequest_MEMBERS)

} // namespace client_server_protocol
