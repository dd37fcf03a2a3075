/*
 * Lists the eleven handlers that change text messages as handlerEntry rows: create, update and
 * delete, read timestamps, reactions, message type and priority, and the issue and meeting
 * attributes.
 */
#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/text_messages/TextMessageWritingHandlers.h"

namespace network_message_processor_impl {

namespace {

const RequestHandlerTableEntry kTextMessageWritingHandlers[] = {
    handlerEntry<CreateTextMessageRequestHandler>(),
    handlerEntry<UpdateTextMessageRequestHandler>(),
    handlerEntry<DeleteTextMessageRequestHandler>(),
    handlerEntry<SetTextMessagesReadTimestampsRequestHandler>(),
    handlerEntry<SetIssueAssigneesRequestHandler>(),
    handlerEntry<SetTextMessageUserReactionRequestHandler>(),
    handlerEntry<SetTextMessageTypeRequestHandler>(),
    handlerEntry<SetTextMessagePriorityRequestHandler>(),
    handlerEntry<SetIssueTypeRequestHandler>(),
    handlerEntry<SetIssueStatusRequestHandler>(),
    handlerEntry<SetMeetingDateTimeDurationRequestHandler>(),
};

} // namespace

// The table of the text message writing handlers (create, update, delete, read marks, issue and meeting attributes).
std::span<const RequestHandlerTableEntry> textMessageWritingHandlers()
{
    // The span views an array with static storage, so callers may keep it for the whole run.
    return kTextMessageWritingHandlers;
}

} // namespace network_message_processor_impl
