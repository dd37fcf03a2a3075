#include "network_message_processor_impl/RequestHandlerFactory.h"

#include "handlers/text_messages/TextMessageReadingHandlers.h"

namespace network_message_processor_impl {

namespace {

const RequestHandlerTableEntry kTextMessageReadingHandlers[] = {
    handlerEntry<TextMessageSummaryChecksumsRequestHandler>(),
    handlerEntry<TextMessagePagesRequestHandler>(),
    handlerEntry<TextMessageIdToLastModifiedRequestHandler>(),
    handlerEntry<TextMessagesRequestHandler>(),
    handlerEntry<LatestTextMessagesInRoomRequestHandler>(),
    handlerEntry<TextMessagesInRoomRequestHandler>(),
};

} // namespace

// The table of the text message reading handlers (latest, window, by id, pages and checksums).
std::span<const RequestHandlerTableEntry> textMessageReadingHandlers()
{
    return kTextMessageReadingHandlers;
}

} // namespace network_message_processor_impl
