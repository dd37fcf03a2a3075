#pragma once

#include "handlers/HandlerScope.h"

#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/UserAdministrationMessages.h"

#include <memory>

// The answers to the administrators' requests that create accounts and change
// one account's name, password, profile, administrator role, status or the
// flag that makes its owner choose a new password. The guards have decided
// who may ask; the engine's events tell everybody else. A missing user is
// answered with the engine's not-found text and nothing is written.
namespace network_message_processor_impl {

using client_server_protocol::CreateUserRequest;
using client_server_protocol::CreateUserResponse;
using client_server_protocol::ForceUserToChangeItsPasswordRequest;
using client_server_protocol::ForceUserToChangeItsPasswordResponse;
using client_server_protocol::SetUserAdminRoleRequest;
using client_server_protocol::SetUserAdminRoleResponse;
using client_server_protocol::SetUserNameRequest;
using client_server_protocol::SetUserNameResponse;
using client_server_protocol::SetUserPasswordRequest;
using client_server_protocol::SetUserPasswordResponse;
using client_server_protocol::SetUserProfileFieldsRequest;
using client_server_protocol::SetUserProfileFieldsResponse;
using client_server_protocol::SetUserStatusRequest;
using client_server_protocol::SetUserStatusResponse;

// The answer carries the user as stored; the handler framework blanks its
// password hash on the way out.
std::unique_ptr<CreateUserResponse> answer(const HandlerScope& scope, const CreateUserRequest& request);
// A name a user already has (its own present name included) is refused.
std::unique_ptr<SetUserNameResponse> answer(const HandlerScope& scope, const SetUserNameRequest& request);
// Anybody but an administrator must give the current password; a success
// clears the forced-change flag.
std::unique_ptr<SetUserPasswordResponse> answer(const HandlerScope& scope, const SetUserPasswordRequest& request);
// Replaces the profile fields, keeping one e-mail address (the first), the
// personal permissions and both flags; an unknown user is only logged.
std::unique_ptr<SetUserProfileFieldsResponse> answer(const HandlerScope& scope,
                                                     const SetUserProfileFieldsRequest& request);
std::unique_ptr<SetUserAdminRoleResponse> answer(const HandlerScope& scope, const SetUserAdminRoleRequest& request);
std::unique_ptr<SetUserStatusResponse> answer(const HandlerScope& scope, const SetUserStatusRequest& request);
// A temporary password (32 lower-case hexadecimal characters) given once to
// the administrator; only its hash is kept. Refused while log-in goes
// through the directory server.
std::unique_ptr<ForceUserToChangeItsPasswordResponse> answer(const HandlerScope& scope,
                                                             const ForceUserToChangeItsPasswordRequest& request);

} // namespace network_message_processor_impl
