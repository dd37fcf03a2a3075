#pragma once

// Text message paging messages.

#include "message_table/MessageTable.h"

#include "text_message/TextMessageSet.h"

namespace client_server_protocol {

// A page of text messages, followed by an unused empty ByteArray. The list
// written is capped at TextMessagesCap bytes: the messages after the cap are
// left out with a warning.
#define TALMEX_TextMessagesResponse_MEMBERS(M) \
    M(TextMessageSet, textMessages, CappedTextMessageListWire, {}, Required, {}, "m_textMessages.size()")
TALMEX_RESPONSE_CLASS(TextMessagesResponse, TALMEX_TextMessagesResponse_MEMBERS,
    static constexpr int TextMessagesCap = 0x733333;)

} // namespace client_server_protocol
