#pragma once

#include "handlers/HandlerScope.h"

#include "messages/BasicPermissionAndCallMessages.h"
#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/MessageAttributeAndCrashReportMessages.h"
#include "messages/RoomAdministrationMessages.h"

#include <memory>

// The answers to the requests that create, edit and delete text messages and
// set their read times, type, priority, issue fields, meeting time and the
// requester's reaction. Every change goes through the text-message engine,
// whose event tells the room's members before the answer leaves.
namespace network_message_processor_impl {

using client_server_protocol::CreateTextMessageRequest;
using client_server_protocol::CreateTextMessageResponse;
using client_server_protocol::DeleteTextMessageRequest;
using client_server_protocol::DeleteTextMessageResponse;
using client_server_protocol::SetIssueAssigneesRequest;
using client_server_protocol::SetIssueAssigneesResponse;
using client_server_protocol::SetIssueStatusRequest;
using client_server_protocol::SetIssueStatusResponse;
using client_server_protocol::SetIssueTypeRequest;
using client_server_protocol::SetIssueTypeResponse;
using client_server_protocol::SetMeetingDateTimeDurationRequest;
using client_server_protocol::SetMeetingDateTimeDurationResponse;
using client_server_protocol::SetTextMessagePriorityRequest;
using client_server_protocol::SetTextMessagePriorityResponse;
using client_server_protocol::SetTextMessagesReadTimestampsRequest;
using client_server_protocol::SetTextMessagesReadTimestampsResponse;
using client_server_protocol::SetTextMessageTypeRequest;
using client_server_protocol::SetTextMessageTypeResponse;
using client_server_protocol::SetTextMessageUserReactionRequest;
using client_server_protocol::SetTextMessageUserReactionResponse;
using client_server_protocol::UpdateTextMessageRequest;
using client_server_protocol::UpdateTextMessageResponse;

// The earliest read time a client may set (2022-07-23 21:00:00 UTC); earlier
// ones are raised to it.
constexpr qint64 kEarliestReadTimestampUtcMillis = 1658610000000;
// How long a message turned into a meeting lasts at first: 30 minutes.
constexpr qint64 kNewMeetingDurationMillis = 1800000;

// The one hot path of the server: one engine call, whose event fans the new
// message out. A reply is refused when its parent is missing or lies in
// another room.
std::unique_ptr<CreateTextMessageResponse> answer(const HandlerScope& scope, const CreateTextMessageRequest& request);
std::unique_ptr<UpdateTextMessageResponse> answer(const HandlerScope& scope, const UpdateTextMessageRequest& request);
std::unique_ptr<DeleteTextMessageResponse> answer(const HandlerScope& scope, const DeleteTextMessageRequest& request);
std::unique_ptr<SetTextMessagesReadTimestampsResponse> answer(const HandlerScope& scope,
                                                               const SetTextMessagesReadTimestampsRequest& request);
std::unique_ptr<SetIssueAssigneesResponse> answer(const HandlerScope& scope, const SetIssueAssigneesRequest& request);
std::unique_ptr<SetTextMessageUserReactionResponse> answer(const HandlerScope& scope,
                                                            const SetTextMessageUserReactionRequest& request);
std::unique_ptr<SetTextMessageTypeResponse> answer(const HandlerScope& scope, const SetTextMessageTypeRequest& request);
std::unique_ptr<SetTextMessagePriorityResponse> answer(const HandlerScope& scope,
                                                        const SetTextMessagePriorityRequest& request);
std::unique_ptr<SetIssueTypeResponse> answer(const HandlerScope& scope, const SetIssueTypeRequest& request);
std::unique_ptr<SetIssueStatusResponse> answer(const HandlerScope& scope, const SetIssueStatusRequest& request);
std::unique_ptr<SetMeetingDateTimeDurationResponse> answer(const HandlerScope& scope,
                                                            const SetMeetingDateTimeDurationRequest& request);

} // namespace network_message_processor_impl
