#include "network_message_processor_impl/RequestHandlerFactory.h"

namespace network_message_processor_impl {

std::span<const RequestHandlerTableEntry> usersToRoomsChartHandlers()
{
    return {};
}

} // namespace network_message_processor_impl
