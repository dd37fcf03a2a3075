/*
 * Declares the attachment messages as member tables, which the class macros expand into classes
 * and the .cpp expands into codecs, so one table edit changes both. Each M entry gives the
 * member's C++ type, its name, its wire codec, its initial value, its presence rule, the value it
 * takes when absent, and the label its debug text prints. An AtLeast(4) member is read only from a
 * list of at least four values and otherwise takes its fallback, so a chunk request without a
 * length asks for 1024000 bytes. Byte members print their size or length, never their bytes.
 */
#pragma once

// Attachment chunk transfer, thumbnails and the intercom summary a client sets.

#include "message_table/MessageTable.h"
#include "messages/AppendAttachmentChunkError.h"

#include "sets/FlatSet.h"

#include <QByteArray>

namespace client_server_protocol {

// Three required members: the attachment id, the offset the chunk is written at, and the chunk
// bytes. The label prints m_chunkData.size(), so the debug text of a 1000-byte chunk shows 1000
// rather than its contents. Every one of them must be present, since none has an AtLeast or
// Exactly rule.
#define TALMEX_AppendAttachmentChunkRequest_MEMBERS(M)                      \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId") \
    M(qint64, chunkOffset, wire::Int64, 0, Required, 0, "m_chunkOffset")   \
    M(QByteArray, chunkData, wire::ByteArray, {}, Required, {}, "m_chunkData.size()")
// Expands the table into the request class. The .cpp's TALMEX_DEFINE_MESSAGE names the same table
// with NoFlags, so the class's members and its wire form both come from these three entries, in
// this order. Reordering them changes the wire layout the peer expects.
TALMEX_REQUEST_CLASS(AppendAttachmentChunkRequest, TALMEX_AppendAttachmentChunkRequest_MEMBERS)

// The outcome travels in its own value (printed as m_error); the error slot
// is always written empty and a received one is dropped. Without the outcome
// value the outcome is Ok. The getter is chunkError(), so that error() stays
// the response's own.
#define TALMEX_AppendAttachmentChunkResponse_MEMBERS(M)                      \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId") \
    M(AppendAttachmentChunkError, chunkError, wire::Enum8<AppendAttachmentChunkError>, AppendAttachmentChunkError::Ok, \
      AtLeast(4), AppendAttachmentChunkError::Ok, "m_error.name()")
TALMEX_RESPONSE_CLASS(AppendAttachmentChunkResponse, TALMEX_AppendAttachmentChunkResponse_MEMBERS)

// Without a length the chunk is DefaultDataChunkLength bytes.
#define TALMEX_AttachmentChunkRequest_MEMBERS(M)                                 \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")      \
    M(qint64, dataChunkOffset, wire::Int64, 0, Required, 0, "m_dataChunkOffset") \
    M(qint32, dataChunkLength, wire::Int32, 0, AtLeast(4), DefaultDataChunkLength, "m_dataChunkLength")
TALMEX_REQUEST_CLASS(AttachmentChunkRequest, TALMEX_AttachmentChunkRequest_MEMBERS,
    static constexpr qint32 DefaultDataChunkLength = 1024000;)

#define TALMEX_AttachmentChunkResponse_MEMBERS(M)                           \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId") \
    M(qint64, offset, wire::Int64, 0, Required, 0, "m_offset")             \
    M(QByteArray, data, wire::ByteArray, {}, Required, {}, "m_data.size()")
TALMEX_RESPONSE_CLASS(AttachmentChunkResponse, TALMEX_AttachmentChunkResponse_MEMBERS,
    AttachmentChunkResponse(qint32 requestId, const ResponseError& error, qint64 attachmentId, qint64 offset,
                            const QByteArray& data);)

#define TALMEX_SetUserIntercomSummaryRequest_MEMBERS(M)                                                      \
    M(FlatSet<qint64>, listenInRoomIds, wire::FlatSetInt64, {}, Required, {}, "m_listenInRoomIds")           \
    M(FlatSet<qint64>, talkToRoomIds, wire::FlatSetInt64, {}, Required, {}, "m_talkToRoomIds")               \
    M(FlatSet<qint64>, watchVideoInRoomIds, wire::FlatSetInt64, {}, Required, {}, "m_watchVideoInRoomIds")   \
    M(FlatSet<qint64>, streamVideoToRoomIds, wire::FlatSetInt64, {}, Required, {}, "m_streamVideoToRoomIds")
TALMEX_REQUEST_CLASS(SetUserIntercomSummaryRequest, TALMEX_SetUserIntercomSummaryRequest_MEMBERS)

#define TALMEX_SetUserIntercomSummaryResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetUserIntercomSummaryResponse, TALMEX_SetUserIntercomSummaryResponse_MEMBERS)

#define TALMEX_AttachmentThumbnailRequest_MEMBERS(M) \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")
TALMEX_REQUEST_CLASS(AttachmentThumbnailRequest, TALMEX_AttachmentThumbnailRequest_MEMBERS)

#define TALMEX_AttachmentThumbnailResponse_MEMBERS(M)                       \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId") \
    M(QByteArray, thumbnailImageData, wire::ByteArray, {}, Required, {}, "m_thumbnailImageData.length()")
TALMEX_RESPONSE_CLASS(AttachmentThumbnailResponse, TALMEX_AttachmentThumbnailResponse_MEMBERS,
    AttachmentThumbnailResponse(qint32 requestId, const ResponseError& error, qint64 attachmentId,
                                const QByteArray& thumbnailImageData);)

#define TALMEX_SetAttachmentThumbnailRequest_MEMBERS(M)                     \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId") \
    M(QByteArray, thumbnailImageData, wire::ByteArray, {}, Required, {}, "m_thumbnailImageData.length()")
TALMEX_REQUEST_CLASS(SetAttachmentThumbnailRequest, TALMEX_SetAttachmentThumbnailRequest_MEMBERS)

#define TALMEX_SetAttachmentThumbnailResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetAttachmentThumbnailResponse, TALMEX_SetAttachmentThumbnailResponse_MEMBERS)

} // namespace client_server_protocol
