#pragma once

#include "handlers/HandlerScope.h"

#include "messages/CreationAndSyncResponseMessages.h"
#include "messages/LoginAndTextMessageRequests.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "messages/TextMessagePagingMessages.h"
#include "messages/VideoFrameAndTestEmailMessages.h"

#include <functional>
#include <memory>

class AttachmentSet;
class Engine;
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

// The size of the message's byte form in an answer, without writing it.
qsizetype byteFormSizeOf(const TextMessage& textMessage);

// Hands the rows of a listing, the ones the request wants most first, to
// onRow one at a time until it returns false.
using TextMessageRows = std::function<void(const std::function<bool(const TextMessage&)>& onRow)>;

// The leading messages of the rows that fit in one answer together with
// their attachments, which go to *attachments (an answer without them
// passes null: none are read or counted); a message too large for any
// answer is passed over. The rows after the first that no longer fits are
// not read: an answer beyond the frame limit would never reach the client,
// and reading them would only hold the caller. A listing whose messages'
// size bounds fit together is kept whole without writing the byte forms of
// its messages (a page of ordinary messages is far below the limit).
QList<TextMessage> readingTextMessagesFittingOneResponse(Engine* engine, const TextMessageRows& rows,
                                                         const char* requestName, AttachmentSet* attachments);

// The page request with its page size lowered to the client limit; a null
// request for a negative page size (answered with no pages).
TextMessagePagesRequest clampedTextMessagePagesRequest(const TextMessagePagesRequest& request);

} // namespace network_message_processor_impl
