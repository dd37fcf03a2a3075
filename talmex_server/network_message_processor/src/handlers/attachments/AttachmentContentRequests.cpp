/*
 * Answers the attachment content requests from the attachment engine's records and the server's
 * file store: appending an uploaded chunk, reading a chunk, reading a thumbnail and storing one.
 * Each answer carries the request id. A missing file store counts as a failed read or write, never
 * as success. The frame limit bounds both ways: a chunk read is capped at the protocol's chunk
 * size, and a thumbnail is refused when its later answer could not fit in one frame.
 */
#include "handlers/attachments/AttachmentContentRequests.h"

#include "attachment_file_storage/AttachmentFileStorage.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "handlers/attachments/AttachmentMetadataRequests.h"

#include <QDebug>

namespace network_message_processor_impl {

namespace {

bool thumbnailFitsItsAnswer(const SetAttachmentThumbnailRequest& request)
{
    // Only an image near the limit is worth encoding to find out.
    if (request.thumbnailImageData().size() < kMaxResponseFrameDataLength - 64 * 1024)
        return true;
    // Near the limit, the real answer is serialized and measured, so the check uses its exact
    // size.
    return AttachmentThumbnailResponse(request.requestId(), request.attachmentId(), request.thumbnailImageData())
               .toByteArray(false)
               .size()
        <= kMaxResponseFrameDataLength;
}

} // namespace

std::unique_ptr<AppendAttachmentChunkResponse> answer(const HandlerScope& scope,
                                                       const AppendAttachmentChunkRequest& request)
{
    const Attachment attachment = scope.engine->attachmentEngine()->getAttachmentByAttachmentId(request.attachmentId());
    // Appends are taken only in the upload state; the store rules on the rest.
    using E = AppendAttachmentChunkError;
    // The checks run in order, and the first that fails names the error: a missing attachment,
    // then a wrong state, then no store. Only after all three pass does the store's own result
    // become the error.
    const E error = attachment.isNull() ? E::AttachmentNotFoundByAttachmentIdError
        : attachment.attachmentState() != AttachmentState::UploadFromClientToServerInProgress
        ? E::WrongAttachmentStateError
        : scope.fileStorage == nullptr
        ? E::FileWriteError
        : scope.fileStorage->appendChunk(request.attachmentId(), request.chunkOffset(), request.chunkData(),
                                         attachment.fileSize());
    return std::make_unique<AppendAttachmentChunkResponse>(request.requestId(), request.attachmentId(), error);
}

std::unique_ptr<AttachmentChunkResponse> answer(const HandlerScope& scope, const AttachmentChunkRequest& request)
{
    using client_server_protocol::ResponseError;
    // Checked before the cap, since qMin would leave a negative length negative.
    if (request.dataChunkOffset() < 0 || request.dataChunkLength() < 0) {
        return std::make_unique<AttachmentChunkResponse>(
            request.requestId(), ResponseError(QStringLiteral("Negative attachment chunk offset or length")),
            request.attachmentId(), request.dataChunkOffset(), QByteArray());
    }
    // A client may not make the server read (and hold) more than one chunk
    // of the protocol's size per request.
    const qint32 length = qMin(request.dataChunkLength(), AttachmentChunkRequest::DefaultDataChunkLength);
    QByteArray data;
    // No file store and a failed read give the same error text.
    if (scope.fileStorage == nullptr
        || !scope.fileStorage->readChunk(request.attachmentId(), request.dataChunkOffset(), length, &data)) {
        return std::make_unique<AttachmentChunkResponse>(request.requestId(),
                                                         ResponseError(QStringLiteral("Cannot read attachment chunk")),
                                                         request.attachmentId(), request.dataChunkOffset(), QByteArray());
    }
    return std::make_unique<AttachmentChunkResponse>(request.requestId(), request.attachmentId(),
                                                     request.dataChunkOffset(), data);
}

std::unique_ptr<AttachmentThumbnailResponse> answer(const HandlerScope& scope,
                                                     const AttachmentThumbnailRequest& request)
{
    QByteArray image;
    // A failed read is answered without the attachment id.
    if (scope.fileStorage == nullptr || !scope.fileStorage->readThumbnail(request.attachmentId(), &image)) {
        return std::make_unique<AttachmentThumbnailResponse>(
            request.requestId(),
            client_server_protocol::ResponseError(QStringLiteral("Cannot read attachment thumbnail")));
    }
    return std::make_unique<AttachmentThumbnailResponse>(request.requestId(), request.attachmentId(), image);
}

std::unique_ptr<SetAttachmentThumbnailResponse> answer(const HandlerScope& scope,
                                                        const SetAttachmentThumbnailRequest& request)
{
    // Every way that stores nothing is answered with its error, never as done.
    const auto refusal = [&](const QString& text) {
        // Every refusal is also logged as critical before it is answered.
        qCritical().noquote() << "Cannot set attachment thumbnail:" << text;
        return std::make_unique<SetAttachmentThumbnailResponse>(request.requestId(),
                                                                client_server_protocol::ResponseError(text));
    };
    AttachmentEngine* attachmentEngine = scope.engine->attachmentEngine();
    const Attachment attachment = attachmentEngine->getAttachmentByAttachmentId(request.attachmentId());
    if (attachment.isNull())
        return refusal(EngineUtil::attachmentNotFoundText(request.attachmentId()));
    // A request that just fits a frame carries an image whose answer, a few
    // bytes longer, would not: every later read of it would be lost.
    if (!thumbnailFitsItsAnswer(request)) {
        return refusal(QStringLiteral("The thumbnail's answer would exceed the frame limit, bytes: %1")
                           .arg(request.thumbnailImageData().size()));
    }
    // The size is checked before writing, so an oversized image is never stored.
    if (scope.fileStorage == nullptr
        || !scope.fileStorage->writeThumbnail(request.attachmentId(), request.thumbnailImageData())) {
        return refusal(QStringLiteral("The thumbnail file could not be written"));
    }
    // The flag is set only after the file is written, so a failed write leaves the record
    // unchanged.
    attachmentEngine->updateAttachment(changedAttachment(
        attachment, [](AttachmentChangeableFields& fields) { fields.properties.m_hasThumbnail = true; }));
    return std::make_unique<SetAttachmentThumbnailResponse>(request.requestId());
}

} // namespace network_message_processor_impl
