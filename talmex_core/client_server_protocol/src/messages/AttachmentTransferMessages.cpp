/*
 * Turns each attachment-transfer member table from the header into a working message codec and
 * adds full constructors for the two responses that carry data. It then collects all ten classes
 * into one family list, which attachmentTransferMessageFamily hands out as a span.
 */
#include "messages/AttachmentTransferMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "messages/SyncMessageCodecs.h"

namespace client_server_protocol {

// One line per message. AppendAttachmentChunkResponse uses the error-dropping form, so only its
// chunkError value carries the outcome. SetAttachmentThumbnailRequest is the only message here
// built with the IsNullLabel flag.
TALMEX_DEFINE_MESSAGE(AppendAttachmentChunkRequest, TALMEX_AppendAttachmentChunkRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_ERROR_DROPPING_MESSAGE(AppendAttachmentChunkResponse, TALMEX_AppendAttachmentChunkResponse_MEMBERS)
TALMEX_DEFINE_MESSAGE(AttachmentChunkRequest, TALMEX_AttachmentChunkRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentChunkResponse, TALMEX_AttachmentChunkResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserIntercomSummaryRequest, TALMEX_SetUserIntercomSummaryRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserIntercomSummaryResponse, TALMEX_SetUserIntercomSummaryResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentThumbnailRequest, TALMEX_AttachmentThumbnailRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentThumbnailResponse, TALMEX_AttachmentThumbnailResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetAttachmentThumbnailRequest, TALMEX_SetAttachmentThumbnailRequest_MEMBERS, IsNullLabel)
TALMEX_DEFINE_MESSAGE(SetAttachmentThumbnailResponse, TALMEX_SetAttachmentThumbnailResponse_MEMBERS, NoFlags)

AttachmentChunkResponse::AttachmentChunkResponse(qint32 requestId, const ResponseError& error, qint64 attachmentId,
                                                 qint64 offset, const QByteArray& data)
    : Response(kType, requestId, error), m_attachmentId(attachmentId), m_offset(offset), m_data(data)
{
}

// Like the chunk response's constructor, this passes kType with the request id and error to the
// Response base and copies the rest into the members.
AttachmentThumbnailResponse::AttachmentThumbnailResponse(qint32 requestId, const ResponseError& error,
                                                         qint64 attachmentId, const QByteArray& thumbnailImageData)
    : Response(kType, requestId, error), m_attachmentId(attachmentId), m_thumbnailImageData(thumbnailImageData)
{
}

namespace {
// The array has static storage, so the span returned below stays valid for the whole program; a
// new message class reaches the family only if it is listed here as well as defined above.
const MessageClassInfo kAttachmentTransferFamily[] = {
    messageClassInfo<AppendAttachmentChunkRequest>(),
    messageClassInfo<AppendAttachmentChunkResponse>(),
    messageClassInfo<AttachmentChunkRequest>(),
    messageClassInfo<AttachmentChunkResponse>(),
    messageClassInfo<SetUserIntercomSummaryRequest>(),
    messageClassInfo<SetUserIntercomSummaryResponse>(),
    messageClassInfo<AttachmentThumbnailRequest>(),
    messageClassInfo<AttachmentThumbnailResponse>(),
    messageClassInfo<SetAttachmentThumbnailRequest>(),
    messageClassInfo<SetAttachmentThumbnailResponse>(),
};
} // namespace

std::span<const MessageClassInfo> attachmentTransferMessageFamily()
{
    return kAttachmentTransferFamily;
}

} // namespace client_server_protocol
