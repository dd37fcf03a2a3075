#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/text_messages/TextMessageReading.h"

// The handlers of the text message reading requests. Messages by id, the newest
// messages and a window build their answer in start() and finalize it.
namespace network_message_processor_impl {

// Reads the room's id to last-modified map on the main thread and cuts it
// into checksummed pages on the global thread pool; finalized when the task
// reports back.
class TextMessagePagesRequestHandler final : public RequestHandlerOf<TextMessagePagesRequest> {
public:
    using RequestHandlerOf::RequestHandlerOf;

    void start() override;
};

class TextMessageSummaryChecksumsRequestHandler final
    : public AnsweringRequestHandler<TextMessageSummaryChecksumsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class TextMessageIdToLastModifiedRequestHandler final
    : public AnsweringRequestHandler<TextMessageIdToLastModifiedRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class TextMessagesRequestHandler final : public FinalizingRequestHandler<TextMessagesRequest> {
public:
    using FinalizingRequestHandler::FinalizingRequestHandler;
};

class LatestTextMessagesInRoomRequestHandler final
    : public FinalizingRequestHandler<LatestTextMessagesInRoomRequest> {
public:
    using FinalizingRequestHandler::FinalizingRequestHandler;
};

class TextMessagesInRoomRequestHandler final : public FinalizingRequestHandler<TextMessagesInRoomRequest> {
public:
    using FinalizingRequestHandler::FinalizingRequestHandler;
};

} // namespace network_message_processor_impl
