#pragma once

#include "handlers/HandlerScope.h"

#include "messages/ServerOptionMessages.h"

#include <memory>

// The answers to the administrators' requests that read and replace the
// server's option records: self-registration, the outgoing mail server, push
// notifications, the TLS certificate of the listen port and the directory
// server. The engine announces a stored change; its consumers apply it and
// tell the connected administrators with the secrets blanked.
namespace network_message_processor_impl {

using client_server_protocol::DirectoryServerOptionsRequest;
using client_server_protocol::DirectoryServerOptionsResponse;
using client_server_protocol::PushNotificationOptionsRequest;
using client_server_protocol::PushNotificationOptionsResponse;
using client_server_protocol::ServerSslOptionsRequest;
using client_server_protocol::ServerSslOptionsResponse;
using client_server_protocol::SetDirectoryServerOptionsRequest;
using client_server_protocol::SetDirectoryServerOptionsResponse;
using client_server_protocol::SetPushNotificationOptionsRequest;
using client_server_protocol::SetPushNotificationOptionsResponse;
using client_server_protocol::SetServerSslOptionsRequest;
using client_server_protocol::SetServerSslOptionsResponse;
using client_server_protocol::SetSmtpServerOptionsRequest;
using client_server_protocol::SetSmtpServerOptionsResponse;
using client_server_protocol::SetUserSelfRegistrationOptionsRequest;
using client_server_protocol::SetUserSelfRegistrationOptionsResponse;
using client_server_protocol::SmtpServerOptionsRequest;
using client_server_protocol::SmtpServerOptionsResponse;
using client_server_protocol::UserSelfRegistrationOptionsRequest;
using client_server_protocol::UserSelfRegistrationOptionsResponse;

// Stored and answered whole; the mail server's password goes back to the
// administrator, whose client fills its form from it.
std::unique_ptr<SetUserSelfRegistrationOptionsResponse> answer(const HandlerScope& scope,
                                                               const SetUserSelfRegistrationOptionsRequest& request);
std::unique_ptr<UserSelfRegistrationOptionsResponse> answer(const HandlerScope& scope,
                                                            const UserSelfRegistrationOptionsRequest& request);
std::unique_ptr<SetSmtpServerOptionsResponse> answer(const HandlerScope& scope,
                                                     const SetSmtpServerOptionsRequest& request);
std::unique_ptr<SmtpServerOptionsResponse> answer(const HandlerScope& scope, const SmtpServerOptionsRequest& request);
std::unique_ptr<SetPushNotificationOptionsResponse> answer(const HandlerScope& scope,
                                                           const SetPushNotificationOptionsRequest& request);
std::unique_ptr<PushNotificationOptionsResponse> answer(const HandlerScope& scope,
                                                        const PushNotificationOptionsRequest& request);

// Whether the server runs for a control server (cloud mode), which owns the
// TLS certificate itself.
enum class ServerMode { OnPremises, Cloud };

// Refused in cloud mode. A certificate to be used must come with its key and
// both must parse and belong together (with the key password chosen: the
// request's when it asks to change it, else the stored one) before anything
// is stored, so a refused change leaves the serving certificate in place.
std::unique_ptr<SetServerSslOptionsResponse> answer(const HandlerScope& scope,
                                                    const SetServerSslOptionsRequest& request, ServerMode serverMode);
// Without the key password.
std::unique_ptr<ServerSslOptionsResponse> answer(const HandlerScope& scope, const ServerSslOptionsRequest& request);
// Keeps the stored administrator password unless the request asks to change
// it.
std::unique_ptr<SetDirectoryServerOptionsResponse> answer(const HandlerScope& scope,
                                                          const SetDirectoryServerOptionsRequest& request);
// Without the administrator password.
std::unique_ptr<DirectoryServerOptionsResponse> answer(const HandlerScope& scope,
                                                       const DirectoryServerOptionsRequest& request);

} // namespace network_message_processor_impl
