/*
 * Builds a handler's scope from its engine and user id, adding the server's attachment file store
 * only when the group needs it, else leaving it null.
 */
#include "handlers/AnsweringRequestHandler.h"

#include "attachment_file_storage/AttachmentFileStorage.h"

namespace network_message_processor_impl {

HandlerScope handlerScopeOf(const RequestHandler& handler, FileStorageUse fileStorageUse)
{
    HandlerScope scope{handler.engine(), handler.userId(), nullptr};
    if (fileStorageUse == FileStorageUse::Needed)
        scope.fileStorage = AttachmentFileStorage::instance(handler.server());
    return scope;
}

} // namespace network_message_processor_impl
