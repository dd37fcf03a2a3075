#pragma once

#include "handlers/HandlerScope.h"

#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/PermissionTokenAndPingResponses.h"

#include <memory>

// The answers to the requests that read and replace the permission layers:
// the basic layers (server properties), a room's specific layer (in the
// room's properties) and the personal layers of a user (in the user's
// properties) and of a membership (in the membership's properties). Sets are
// replaced whole; the engine announces every change to those it concerns.
namespace network_message_processor_impl {

using client_server_protocol::BasicGlobalPermissionsRequest;
using client_server_protocol::BasicGlobalPermissionsResponse;
using client_server_protocol::BasicPrivateRoomPermissionsRequest;
using client_server_protocol::BasicPrivateRoomPermissionsResponse;
using client_server_protocol::BasicPublicRoomPermissionsRequest;
using client_server_protocol::BasicPublicRoomPermissionsResponse;
using client_server_protocol::SetBasicGlobalPermissionsRequest;
using client_server_protocol::SetBasicGlobalPermissionsResponse;
using client_server_protocol::SetBasicPrivateRoomPermissionsRequest;
using client_server_protocol::SetBasicPrivateRoomPermissionsResponse;
using client_server_protocol::SetBasicPublicRoomPermissionsRequest;
using client_server_protocol::SetBasicPublicRoomPermissionsResponse;
using client_server_protocol::SetPersonalGlobalPermissionsRequest;
using client_server_protocol::SetPersonalGlobalPermissionsResponse;
using client_server_protocol::SetPersonalRoomPermissionsRequest;
using client_server_protocol::SetPersonalRoomPermissionsResponse;
using client_server_protocol::SetSpecificRoomPermissionsRequest;
using client_server_protocol::SetSpecificRoomPermissionsResponse;

std::unique_ptr<SetPersonalRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                           const SetPersonalRoomPermissionsRequest& request);
std::unique_ptr<SetPersonalGlobalPermissionsResponse> answer(const HandlerScope& scope,
                                                             const SetPersonalGlobalPermissionsRequest& request);
std::unique_ptr<SetSpecificRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                           const SetSpecificRoomPermissionsRequest& request);
std::unique_ptr<SetBasicGlobalPermissionsResponse> answer(const HandlerScope& scope,
                                                          const SetBasicGlobalPermissionsRequest& request);
std::unique_ptr<SetBasicPublicRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                              const SetBasicPublicRoomPermissionsRequest& request);
std::unique_ptr<SetBasicPrivateRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                               const SetBasicPrivateRoomPermissionsRequest& request);
// The stored basic layers, every Inherited state read as Granted.
std::unique_ptr<BasicGlobalPermissionsResponse> answer(const HandlerScope& scope,
                                                       const BasicGlobalPermissionsRequest& request);
std::unique_ptr<BasicPublicRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                           const BasicPublicRoomPermissionsRequest& request);
std::unique_ptr<BasicPrivateRoomPermissionsResponse> answer(const HandlerScope& scope,
                                                            const BasicPrivateRoomPermissionsRequest& request);

} // namespace network_message_processor_impl
