#pragma once

#include "RequestHandler.h"
#include "messages/LoginAndTextMessageRequests.h"

namespace network_message_processor_impl {

// The requester's users-to-rooms chart: built on the main thread from the
// engine, checksummed and answered on the global thread pool (a null chart
// when the client's checksum shows its copy is current).
class UsersToRoomsChartRequestHandler : public RequestHandlerOf<client_server_protocol::UsersToRoomsChartRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    void start() override;
};

} // namespace network_message_processor_impl
