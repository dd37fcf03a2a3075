#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/attachments/AttachmentContentRequestHandlers.h"

namespace network_message_processor_impl {

namespace {

const RequestHandlerTableEntry kAttachmentContentHandlers[] = {
    handlerEntry<AppendAttachmentChunkRequestHandler>(),
    handlerEntry<AttachmentChunkRequestHandler>(),
    handlerEntry<AttachmentThumbnailRequestHandler>(),
    handlerEntry<SetAttachmentThumbnailRequestHandler>(),
};

} // namespace

// The table of the attachment content handlers (chunks and thumbnails).
std::span<const RequestHandlerTableEntry> attachmentContentHandlers()
{
    return kAttachmentContentHandlers;
}

} // namespace network_message_processor_impl
