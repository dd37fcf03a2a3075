/*
 * Declares one final handler class per text-message writing request. Each is an
 * AnsweringRequestHandler specialised on its request type, inherits the base's constructors and
 * adds nothing of its own. The request types come from the using declarations in
 * TextMessageWriting.h, which is included alongside the base, and each has a matching answer
 * overload declared there. Being final, the classes cannot be specialised further. A new request
 * therefore needs its own class here and its own answer overload there.
 */
#pragma once

#include "handlers/AnsweringRequestHandler.h"
#include "handlers/text_messages/TextMessageWriting.h"

// The handlers of the text message writing requests.
namespace network_message_processor_impl {

// Serves the create request, the one the included header calls the hot path. Like the others it
// adds no members, so its construction and lifetime are entirely the base's.
class CreateTextMessageRequestHandler final : public AnsweringRequestHandler<CreateTextMessageRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class UpdateTextMessageRequestHandler final : public AnsweringRequestHandler<UpdateTextMessageRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class DeleteTextMessageRequestHandler final : public AnsweringRequestHandler<DeleteTextMessageRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetTextMessagesReadTimestampsRequestHandler final
    : public AnsweringRequestHandler<SetTextMessagesReadTimestampsRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetIssueAssigneesRequestHandler final : public AnsweringRequestHandler<SetIssueAssigneesRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetTextMessageUserReactionRequestHandler final
    : public AnsweringRequestHandler<SetTextMessageUserReactionRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetTextMessageTypeRequestHandler final : public AnsweringRequestHandler<SetTextMessageTypeRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetTextMessagePriorityRequestHandler final : public AnsweringRequestHandler<SetTextMessagePriorityRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetIssueTypeRequestHandler final : public AnsweringRequestHandler<SetIssueTypeRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetIssueStatusRequestHandler final : public AnsweringRequestHandler<SetIssueStatusRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

class SetMeetingDateTimeDurationRequestHandler final
    : public AnsweringRequestHandler<SetMeetingDateTimeDurationRequest> {
public:
    using AnsweringRequestHandler::AnsweringRequestHandler;
};

} // namespace network_message_processor_impl
