/*
 * Turns each attachment record request into its own handler class. Each class is a final subclass
 * of AnsweringRequestHandler for one request type. It takes over the base constructors and adds no
 * members, so its behaviour is set entirely by the base template for that request type. The eleven
 * requests answered in AttachmentMetadataRequests each get one class here. The file information
 * handler alone passes a second template argument, FileStorageUse::Needed.
 */
#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/attachments/AttachmentMetadataRequests.h"

// The handlers of the attachment record requests; the file information
// handler looks at the server's file store.
namespace network_message_processor_impl {

class AttachmentSummaryChecksumsRequestHandler final
    : public AnsweringRequestHandler<AttachmentSummaryChecksumsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class AttachmentPagesRequestHandler final : public AnsweringRequestHandler<AttachmentPagesRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class AttachmentIdToLastModifiedRequestHandler final
    : public AnsweringRequestHandler<AttachmentIdToLastModifiedRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer lets a client set only the client-side transfer states, and never after the
// attachment is ready for download.
class UpdateAttachmentStateRequestHandler final : public AnsweringRequestHandler<UpdateAttachmentStateRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer reads scope.fileStorage, and when that pointer is null it reports no file with size
// 0.
class AttachmentFileInfoRequestHandler final
    : public AnsweringRequestHandler<AttachmentFileInfoRequest, FileStorageUse::Needed> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class CreateAttachmentRequestHandler final : public AnsweringRequestHandler<CreateAttachmentRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class AttachmentsRequestHandler final : public AnsweringRequestHandler<AttachmentsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class RenameAttachmentRequestHandler final : public AnsweringRequestHandler<RenameAttachmentRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class DeleteAttachmentRequestHandler final : public AnsweringRequestHandler<DeleteAttachmentRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetAttachmentFileChecksumRequestHandler final
    : public AnsweringRequestHandler<SetAttachmentFileChecksumRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer returns success for any pair of ids, with no lookup beforehand.
class MoveAttachmentToAnotherTextMessageRequestHandler final
    : public AnsweringRequestHandler<MoveAttachmentToAnotherTextMessageRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

} // namespace network_message_processor_impl
