/*
 * Answers each attachment record request by reading and writing Attachment records through the
 * engine's attachment engine, and the text message engine for the owning message. Every change
 * goes through changedAttachment, which rebuilds the record with only state, file name, checksum
 * and properties open to edit and stamps it modified now; the caller then hands it to
 * updateAttachment. Failures are answered in two ways: most requests carry a ResponseError, while
 * file info reports an absent file and creation returns a null Attachment. List answers are
 * bounded: the per-page count is clamped, and the attachments list is cut to what one response can
 * carry.
 */
#include "handlers/attachments/AttachmentMetadataRequests.h"

#include "attachment_file_storage/AttachmentFileStorage.h"
#include "attachment/AttachmentSet.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/TextMessageEngine.h"
#include "impl/TextMessageSerializer.h"
#include "pages/EntityIdToLastModifiedMap.h"
#include "pages/EntityPageList.h"
#include "network_message_processor_impl/PermissionChecker.h"
#include "text_message/TextMessage.h"

#include <QDebug>
#include <QFileInfo>

namespace network_message_processor_impl {

namespace {

using client_server_protocol::ResponseError;

// The text of 74 and 266 names no id.
const QString& attachmentNotFoundWithoutIdText()
{
    // A function-local static, built on the first call and returned by reference, so every caller
    // shares one QString.
    static const QString text = QStringLiteral("Attachment not found by attachmentId.");
    return text;
}

} // namespace

bool isClientSideAttachmentState(AttachmentState state)
{
    switch (state.value()) {
    case AttachmentState::Initial:
    case AttachmentState::ChecksumCalculationOnClientSideInProgress:
    case AttachmentState::ChecksumCalculationOnClientSideFailed:
    case AttachmentState::UploadFromClientToServerInProgress:
    case AttachmentState::UploadFromClientToServerFailed:
        return true;
    case AttachmentState::ChecksumVerificationOnServerSideInProgress:
    case AttachmentState::ChecksumVerificationOnServerSideMismatch:
    case AttachmentState::ChecksumVerificationOnServerSideFailed:
    case AttachmentState::ReadyForDownloadFromServerToClient:
        return false;
    }
    // Reached only by a value outside the listed cases, since each case returns. Such a value
    // counts as server-side, so a client cannot set it.
    return false;
}

Attachment changedAttachment(const Attachment& attachment,
                             const std::function<void(AttachmentChangeableFields&)>& change)
{
    // The four changeable members are copied into a local struct, so the callback edits the copy
    // and never the caller's attachment.
    AttachmentChangeableFields fields{attachment.attachmentState(), attachment.fileName(), attachment.fileChecksum(),
                                      attachment.properties()};
    change(fields);
    // Ids, room, file size and creation time come from the old record. Last-modified is
    // handlerNowUtcMillis(), so the time is reset even when the callback changes nothing.
    return Attachment(attachment.attachmentId(), attachment.textMessageId(), attachment.roomId(),
                      fields.attachmentState, fields.fileName, attachment.fileSize(), fields.fileChecksum,
                      fields.properties, attachment.createdUtcMillis(), handlerNowUtcMillis());
}

std::unique_ptr<AttachmentSummaryChecksumsResponse> answer(const HandlerScope& scope,
                                                            const AttachmentSummaryChecksumsRequest& request)
{
    AttachmentEngine* attachmentEngine = scope.engine->attachmentEngine();
    return std::make_unique<AttachmentSummaryChecksumsResponse>(
        request.requestId(),
        checksumsOfRequestersRooms(scope, request.attachmentsPerPage(), "AttachmentSummaryChecksumsRequest",
                                   [&](qint64 roomId, qint32 perPage) {
                                       // Called once per room of the requester's, with the
                                       // per-page count the helper settles on.
                                       return attachmentEngine->getAttachmentSummaryChecksum(roomId, perPage);
                                   }));
}

std::unique_ptr<AttachmentPagesResponse> answer(const HandlerScope& scope, const AttachmentPagesRequest& request)
{
    EntityPageList pages;
    // When no limit comes back, the answer still goes out as a success, with an empty page list.
    const std::optional<qint32> perPage = clampedClientLimit(request.attachmentsPerPage(), "AttachmentPagesRequest");
    if (perPage)
        pages = scope.engine->attachmentEngine()->getAttachmentPageListByRoomId(request.roomId(), *perPage);
    return std::make_unique<AttachmentPagesResponse>(request.requestId(), request.roomId(), pages);
}

std::unique_ptr<AttachmentIdToLastModifiedResponse> answer(const HandlerScope& scope,
                                                            const AttachmentIdToLastModifiedRequest& request)
{
    const EntityIdToLastModifiedMap map = scope.engine->attachmentEngine()->getAttachmentIdToLastModifiedByRoomIdAndRange(
        request.roomId(), request.attachmentIdRange());
    // Room id and range are echoed back unchanged next to the map, so the client can tell which
    // range the map covers.
    return std::make_unique<AttachmentIdToLastModifiedResponse>(request.requestId(), request.roomId(),
                                                                request.attachmentIdRange(), map);
}

std::unique_ptr<UpdateAttachmentStateResponse> answer(const HandlerScope& scope,
                                                       const UpdateAttachmentStateRequest& request)
{
    AttachmentEngine* attachmentEngine = scope.engine->attachmentEngine();
    const Attachment attachment = attachmentEngine->getAttachmentByAttachmentId(request.attachmentId());
    if (attachment.isNull())
        return std::make_unique<UpdateAttachmentStateResponse>(request.requestId(),
                                                               ResponseError(attachmentNotFoundWithoutIdText()));
    // Tested before the requested state is looked at, so once the attachment is ready for download
    // no state of any kind can be set.
    if (attachment.attachmentState() == AttachmentState::ReadyForDownloadFromServerToClient) {
        return std::make_unique<UpdateAttachmentStateResponse>(
            request.requestId(), ResponseError(QStringLiteral("AttachmentState is in it's final state.")));
    }
    // Only the file store may declare a file verified: a client that set
    // "ready" itself would make an unchecked upload downloadable.
    if (!isClientSideAttachmentState(request.attachmentState())) {
        // For example, a request for ReadyForDownloadFromServerToClient on an attachment in
        // UploadFromClientToServerFailed is refused here. Initial would be accepted.
        return std::make_unique<UpdateAttachmentStateResponse>(
            request.requestId(), ResponseError(QStringLiteral("AttachmentState ") + request.attachmentState().name()
                                               + QStringLiteral(" is set by the server only.")));
    }
    // Only the state is replaced. File name, checksum and properties are carried over from the
    // stored record.
    attachmentEngine->updateAttachment(changedAttachment(attachment, [&](AttachmentChangeableFields& fields) {
        fields.attachmentState = request.attachmentState();
    }));
    return std::make_unique<UpdateAttachmentStateResponse>(request.requestId());
}

std::unique_ptr<AttachmentFileInfoResponse> answer(const HandlerScope& scope, const AttachmentFileInfoRequest& request)
{
    const Attachment attachment = scope.engine->attachmentEngine()->getAttachmentByAttachmentId(request.attachmentId());
    if (attachment.isNull()) {
        qCritical() << "Attachment not fount by attachmentId=" << request.attachmentId();
        // A missing record is not an error response: it is reported as "no file, size 0", like a
        // missing file.
        return std::make_unique<AttachmentFileInfoResponse>(request.requestId(), request.attachmentId(), false, 0);
    }
    // Without a file store the same absent answer is given, so the client cannot tell this case
    // from a missing file.
    if (scope.fileStorage == nullptr)
        return std::make_unique<AttachmentFileInfoResponse>(request.requestId(), request.attachmentId(), false, 0);
    // The size comes from the file on disk, not from the record's declared fileSize, so it shows
    // how much has been written so far.
    const QFileInfo fileInfo(scope.fileStorage->filePath(request.attachmentId()));
    // A directory or a missing path both give isFile false, and then the size is sent as 0.
    const bool isFile = fileInfo.isFile();
    return std::make_unique<AttachmentFileInfoResponse>(request.requestId(), request.attachmentId(), isFile,
                                                        isFile ? fileInfo.size() : 0);
}

std::unique_ptr<CreateAttachmentResponse> answer(const HandlerScope& scope, const CreateAttachmentRequest& request)
{
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    // With -1, the requester's latest message in the request's room is used. Any other id is
    // looked up directly, whatever room the request names.
    TextMessage textMessage = request.textMessageId() == -1
        ? textMessageEngine->getLastTextMessageByUserIdAndRoomId(scope.requesterUserId, request.roomId())
        : textMessageEngine->getTextMessageByTextMessageId(request.textMessageId());
    if (textMessage.isNull()) {
        qCritical() << "Attempt to create attachments for non-existent TextMessage.";
        // Failure is signalled by a null Attachment in an otherwise normal response.
        return std::make_unique<CreateAttachmentResponse>(request.requestId(), Attachment());
    }
    // The file name and size are passed as the client sent them, under the found message's id.
    const Attachment attachment = scope.engine->attachmentEngine()->createAttachmentForTextMessage(
        textMessage.textMessageId(), request.fileName(), request.fileSize());
    if (attachment.isNull()) {
        qCritical() << "Cannot create Attachment.";
        return std::make_unique<CreateAttachmentResponse>(request.requestId(), Attachment());
    }
    // The message is marked read by the requester and saved only after the record exists. A failed
    // creation leaves the message untouched.
    textMessage.markAsReadBy(scope.requesterUserId);
    textMessageEngine->updateTextMessage(textMessage);
    return std::make_unique<CreateAttachmentResponse>(request.requestId(), attachment);
}

std::unique_ptr<AttachmentsResponse> answer(const HandlerScope& scope, const AttachmentsRequest& request)
{
    // File names have no length limit: the leading attachments that fit in
    // one frame are answered, as a larger answer would never arrive.
    const AttachmentSet attachments =
        scope.engine->attachmentEngine()->getAttachmentsByAttachmentIds(request.attachmentIds().values());
    // Each record is weighed by serializing it here, as the pair of its byte length and a count of
    // 1. Only the records the helper keeps are put into the response.
    const QList<Attachment> kept = leadingRecordsFittingOneResponse(
        attachments.attachments(),
        [](const Attachment& attachment) {
            return std::pair{client_server_protocol::AttachmentSerializer::toByteArray(attachment).size(), 1};
        },
        "Attachment", "AttachmentsRequest");
    return std::make_unique<AttachmentsResponse>(request.requestId(), AttachmentSet(kept));
}

std::unique_ptr<RenameAttachmentResponse> answer(const HandlerScope& scope, const RenameAttachmentRequest& request)
{
    AttachmentEngine* attachmentEngine = scope.engine->attachmentEngine();
    const Attachment attachment = attachmentEngine->getAttachmentByAttachmentId(request.attachmentId());
    if (attachment.isNull()) {
        return std::make_unique<RenameAttachmentResponse>(
            request.requestId(), ResponseError(EngineUtil::attachmentNotFoundText(request.attachmentId())));
    }
    // Surrounding whitespace is dropped before the empty test. A name of only spaces is refused,
    // and "  a.txt " is stored as "a.txt".
    const QString fileName = request.attachmentFileName().trimmed();
    if (fileName.isEmpty()) {
        return std::make_unique<RenameAttachmentResponse>(
            request.requestId(), ResponseError(QStringLiteral("Attachment filename cannot be empty")));
    }
    attachmentEngine->updateAttachment(
        changedAttachment(attachment, [&](AttachmentChangeableFields& fields) { fields.fileName = fileName; }));
    return std::make_unique<RenameAttachmentResponse>(request.requestId());
}

std::unique_ptr<DeleteAttachmentResponse> answer(const HandlerScope& scope, const DeleteAttachmentRequest& request)
{
    AttachmentEngine* attachmentEngine = scope.engine->attachmentEngine();
    TextMessageEngine* textMessageEngine = scope.engine->textMessageEngine();
    const Attachment attachment = attachmentEngine->getAttachmentByAttachmentId(request.attachmentId());
    if (attachment.isNull()) {
        return std::make_unique<DeleteAttachmentResponse>(
            request.requestId(), ResponseError(EngineUtil::attachmentNotFoundText(request.attachmentId())));
    }
    // Fetched before the deletion, while the attachment still says which message it belonged to.
    TextMessage textMessage = textMessageEngine->getTextMessageByTextMessageId(attachment.textMessageId());
    attachmentEngine->deleteAttachment(request.attachmentId());
    // With no owning message the request is still a success, and the attachment is already gone.
    if (textMessage.isNull())
        return std::make_unique<DeleteAttachmentResponse>(request.requestId());
    // A message that was nothing but this file goes with it, when its
    // requester may delete it: asked as a DeleteTextMessageRequest would be.
    const bool mayDeleteTextMessage =
        PermissionChecker(scope.requesterUserId, scope.engine)
            .checkPermission(client_server_protocol::DeleteTextMessageRequest(0, textMessage.textMessageId()))
            .isGranted();
    // Asked after deleteAttachment, so the attachment just removed is not counted.
    const bool hasAttachmentsLeft =
        !attachmentEngine->getAttachmentsByTextMessageId(textMessage.textMessageId()).isEmpty();
    // All three conditions must hold. A message with the text "see file", or with another
    // attachment left, or that the requester may not delete, is kept and only marked read.
    if (textMessage.text().isEmpty() && !hasAttachmentsLeft && mayDeleteTextMessage) {
        textMessageEngine->deleteTextMessage(textMessage.textMessageId());
    } else {
        textMessage.markAsReadBy(scope.requesterUserId);
        textMessageEngine->updateTextMessage(textMessage);
    }
    return std::make_unique<DeleteAttachmentResponse>(request.requestId());
}

std::unique_ptr<SetAttachmentFileChecksumResponse> answer(const HandlerScope& scope,
                                                           const SetAttachmentFileChecksumRequest& request)
{
    AttachmentEngine* attachmentEngine = scope.engine->attachmentEngine();
    const Attachment attachment = attachmentEngine->getAttachmentByAttachmentId(request.attachmentId());
    if (attachment.isNull())
        return std::make_unique<SetAttachmentFileChecksumResponse>(request.requestId(),
                                                                   ResponseError(attachmentNotFoundWithoutIdText()));
    // A checksum can be set only once. Any stored non-empty checksum refuses the request, even
    // when the new value is the same.
    if (!attachment.fileChecksum().isEmpty()) {
        return std::make_unique<SetAttachmentFileChecksumResponse>(
            request.requestId(), ResponseError(QStringLiteral("Attachment already has checksum")));
    }
    attachmentEngine->updateAttachment(changedAttachment(attachment, [&](AttachmentChangeableFields& fields) {
        fields.fileChecksum = request.attachmentFileChecksum();
        // Setting the checksum also moves the state to UploadFromClientToServerInProgress,
        // whatever state the record had before.
        fields.attachmentState = AttachmentState::UploadFromClientToServerInProgress;
    }));
    return std::make_unique<SetAttachmentFileChecksumResponse>(request.requestId());
}

std::unique_ptr<MoveAttachmentToAnotherTextMessageResponse> answer(
    const HandlerScope& scope, const MoveAttachmentToAnotherTextMessageRequest& request)
{
    // No lookup and no error path: the response carries nothing about what the move did.
    scope.engine->attachmentEngine()->moveAttachmentToAnotherTextMessage(request.attachmentIdToBeMoved(),
                                                                         request.textMessageIdToMoveInto());
    return std::make_unique<MoveAttachmentToAnotherTextMessageResponse>(request.requestId());
}

} // namespace network_message_processor_impl
