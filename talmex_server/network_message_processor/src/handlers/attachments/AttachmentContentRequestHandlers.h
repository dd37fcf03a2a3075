/*
 * Binds each of the four attachment content requests to a handler that answers at once through the
 * matching answer() overload, with the server's file store in its scope. The classes add nothing
 * beyond the request type and the file store use.
 */
#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/attachments/AttachmentContentRequests.h"

// The handlers of the attachment content requests, all on the server's file
// store.
namespace network_message_processor_impl {

// Its answer() checks the attachment's upload state before the store takes the chunk.
class AppendAttachmentChunkRequestHandler final
    : public AnsweringRequestHandler<AppendAttachmentChunkRequest, FileStorageUse::Needed> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class AttachmentChunkRequestHandler final
    : public AnsweringRequestHandler<AttachmentChunkRequest, FileStorageUse::Needed> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class AttachmentThumbnailRequestHandler final
    : public AnsweringRequestHandler<AttachmentThumbnailRequest, FileStorageUse::Needed> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetAttachmentThumbnailRequestHandler final
    : public AnsweringRequestHandler<SetAttachmentThumbnailRequest, FileStorageUse::Needed> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

} // namespace network_message_processor_impl
