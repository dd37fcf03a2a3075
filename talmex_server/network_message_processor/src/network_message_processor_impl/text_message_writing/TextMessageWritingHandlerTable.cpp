#include "network_message_processor_impl/RequestHandlerFactory.h"

namespace network_message_processor_impl {

// The table of the text message writing handlers (create, update, delete, read marks, issue and meeting attributes); empty until they are built, so their
// requests are answered as requests without a handler.
std::span<const RequestHandlerTableEntry> textMessageWritingHandlers()
{
    return {};
}

} // namespace network_message_processor_impl
