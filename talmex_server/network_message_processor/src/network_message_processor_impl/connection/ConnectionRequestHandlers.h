#pragma once

#include "RequestHandler.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/LoginAndTextMessageRequests.h"

// The handlers that look after the connection rather than the data: the
// handshake, the ping, joining a further connection to a session, and
// ending the session. All answer at once.
namespace network_message_processor_impl {

// Agrees on the protocol version (the connection keeps the client's version
// whatever it is; another version than the server's gets an error) and tells
// the server's id and every message type it knows. Whether the connection
// compresses is settled by the connection itself from the client's type list.
class HandshakeRequestHandler : public RequestHandlerOf<client_server_protocol::HandshakeRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

// Echoes the client's time beside the server's and adds the previous round
// trip to the ping times of the connection's session.
class PingRequestHandler : public RequestHandlerOf<client_server_protocol::PingRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

// Binds a live session to the connection, so a client that reconnects
// resumes its session without logging in again. A connection bound already
// answers Success for its own session's id and UnknownError for any other.
class InitConnectionRequestHandler : public RequestHandlerOf<client_server_protocol::InitConnectionRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

// Ends the requester's session on the next pass, after the response has
// left; the session's end closes all its connections.
class LogoutRequestHandler : public RequestHandlerOf<client_server_protocol::LogoutRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    client_server_protocol::Response* handle() override;
};

} // namespace network_message_processor_impl
