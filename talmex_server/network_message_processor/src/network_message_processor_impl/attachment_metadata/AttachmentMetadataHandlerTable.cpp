/*
 * Lists the handlers for attachment metadata requests, one row per handler class. Each row holds
 * the request type and a creator that builds the handler from the decoded message. The factory
 * reads this table once, on first use, through the function below.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/attachments/AttachmentMetadataRequestHandlers.h"

namespace network_message_processor_impl {

namespace {

// Each type here must be in the session list. If it is not, or an earlier table already claimed
// it, the row is refused and logged.
const RequestHandlerTableEntry kAttachmentMetadataHandlers[] = {
    handlerEntry<AttachmentSummaryChecksumsRequestHandler>(),
    handlerEntry<AttachmentPagesRequestHandler>(),
    handlerEntry<AttachmentIdToLastModifiedRequestHandler>(),
    handlerEntry<UpdateAttachmentStateRequestHandler>(),
    handlerEntry<AttachmentFileInfoRequestHandler>(),
    handlerEntry<CreateAttachmentRequestHandler>(),
    handlerEntry<AttachmentsRequestHandler>(),
    handlerEntry<RenameAttachmentRequestHandler>(),
    handlerEntry<DeleteAttachmentRequestHandler>(),
    handlerEntry<SetAttachmentFileChecksumRequestHandler>(),
    handlerEntry<MoveAttachmentToAnotherTextMessageRequestHandler>(),
};

} // namespace

// The table of the attachment metadata handlers.
std::span<const RequestHandlerTableEntry> attachmentMetadataHandlers()
{
    return kAttachmentMetadataHandlers;
}

} // namespace network_message_processor_impl
