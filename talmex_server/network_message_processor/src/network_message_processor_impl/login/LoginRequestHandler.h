#pragma once

#include "RequestHandler.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"

namespace network_message_processor_impl {

// Logs a client in on the next pass of the event loop, answers with the
// log-in response and, on a binary connection, binds the new session to the
// connection and then sends the session's UDP key. The web interface's
// log-in uses the same handler without a connection.
class LoginRequestHandler : public RequestHandlerOf<client_server_protocol::LoginRequest> {
    Q_OBJECT
public:
    using RequestHandlerOf::RequestHandlerOf;

    void start() override;

private Q_SLOTS:
    void run();
    void onLoginDone(const client_server_protocol::LoginResponse& response, UserSession* session);
};

} // namespace network_message_processor_impl
