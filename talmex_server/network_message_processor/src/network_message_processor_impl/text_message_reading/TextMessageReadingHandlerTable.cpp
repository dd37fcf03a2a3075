#include "network_message_processor_impl/RequestHandlerFactory.h"

namespace network_message_processor_impl {

// The table of the text message reading handlers (latest, window, by id, pages and checksums); empty until they are built, so their
// requests are answered as requests without a handler.
std::span<const RequestHandlerTableEntry> textMessageReadingHandlers()
{
    return {};
}

} // namespace network_message_processor_impl
