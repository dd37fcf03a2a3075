/*
 * Binds each server-option request type to a handler class. All but one derive from
 * AnsweringRequestHandler and only inherit its constructors, adding no state;
 * ServerOptionRequests.cpp defines an answer overload for each of these request types. The SSL
 * setter instead derives from RequestHandlerOf and overrides handle, since its answer takes the
 * server mode as a third argument.
 */
#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/server_options/ServerOptionRequests.h"

// The handlers of the requests that read and set the server's options.
namespace network_message_processor_impl {

class SetUserSelfRegistrationOptionsRequestHandler final
    : public AnsweringRequestHandler<SetUserSelfRegistrationOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class UserSelfRegistrationOptionsRequestHandler final
    : public AnsweringRequestHandler<UserSelfRegistrationOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetSmtpServerOptionsRequestHandler final : public AnsweringRequestHandler<SetSmtpServerOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SmtpServerOptionsRequestHandler final : public AnsweringRequestHandler<SmtpServerOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetPushNotificationOptionsRequestHandler final
    : public AnsweringRequestHandler<SetPushNotificationOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class PushNotificationOptionsRequestHandler final : public AnsweringRequestHandler<PushNotificationOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer sends the stored options with the private key password emptied.
class ServerSslOptionsRequestHandler final : public AnsweringRequestHandler<ServerSslOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Its answer keeps the stored admin password unless the request asks to change it.
class SetDirectoryServerOptionsRequestHandler final : public AnsweringRequestHandler<SetDirectoryServerOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class DirectoryServerOptionsRequestHandler final : public AnsweringRequestHandler<DirectoryServerOptionsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

// Asks the server whether it runs in cloud mode, which the answer needs.
class SetServerSslOptionsRequestHandler final : public RequestHandlerOf<SetServerSslOptionsRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;
    // Returns a newly made response released from its unique_ptr, so the caller owns it.
    client_server_protocol::Response* handle() override;
};

} // namespace network_message_processor_impl
