#pragma once

#include "handlers/HandlerScope.h"

#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"

#include <memory>

class TextMessage;

// The answers to the requests that read text messages: checksums of the
// requester's rooms, last-modified times of an id range, messages by id, the
// newest messages of a room and a window of messages beside a boundary. None
// changes data or fails: unknown rooms and ids give empty answers.
namespace network_message_processor_impl {

using client_server_protocol::LatestTextMessagesInRoomRequest;
using client_server_protocol::LatestTextMessagesInRoomResponse;
using client_server_protocol::TextMessageIdToLastModifiedRequest;
using client_server_protocol::TextMessageIdToLastModifiedResponse;
using client_server_protocol::TextMessagePagesRequest;
using client_server_protocol::TextMessagePagesResponse;
using client_server_protocol::TextMessageSummaryChecksumsRequest;
using client_server_protocol::TextMessageSummaryChecksumsResponse;
using client_server_protocol::TextMessagesInRoomRequest;
using client_server_protocol::TextMessagesInRoomResponse;
using client_server_protocol::TextMessagesRequest;
using client_server_protocol::TextMessagesResponse;

std::unique_ptr<TextMessageSummaryChecksumsResponse> answer(const HandlerScope& scope,
                                                             const TextMessageSummaryChecksumsRequest& request);
std::unique_ptr<TextMessageIdToLastModifiedResponse> answer(const HandlerScope& scope,
                                                             const TextMessageIdToLastModifiedRequest& request);
std::unique_ptr<TextMessagesResponse> answer(const HandlerScope& scope, const TextMessagesRequest& request);
std::unique_ptr<LatestTextMessagesInRoomResponse> answer(const HandlerScope& scope,
                                                          const LatestTextMessagesInRoomRequest& request);
std::unique_ptr<TextMessagesInRoomResponse> answer(const HandlerScope& scope,
                                                    const TextMessagesInRoomRequest& request);

// The page request with its page size lowered to the client limit; a null
// request for a negative page size (answered with no pages).
TextMessagePagesRequest clampedTextMessagePagesRequest(const TextMessagePagesRequest& request);

} // namespace network_message_processor_impl
