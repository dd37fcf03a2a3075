#include "network_message_processor_impl/RequestHandlerFactory.h"

namespace network_message_processor_impl {

// The table of the attachment metadata handlers; empty until they are built, so their
// requests are answered as requests without a handler.
std::span<const RequestHandlerTableEntry> attachmentMetadataHandlers()
{
    return {};
}

} // namespace network_message_processor_impl
