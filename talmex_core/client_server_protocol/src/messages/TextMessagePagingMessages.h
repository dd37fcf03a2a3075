#pragma once

// Text message paging messages.

#include "message_table/MessageTable.h"

#include "messages/MessageAttachmentSet.h"
#include "sets/FlatSet.h"
#include "text_message/TextMessageSet.h"

namespace client_server_protocol {

// How a room's text messages fall into pages. The page size is read only
// from a list of exactly three values; any other count gives 10.
#define TALMEX_TextMessagePagesRequest_MEMBERS(M)              \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId") \
    M(qint32, textMessagesPerPage, wire::Int32, 0, Exactly(3), 10, "m_textMessagesPerPage")
TALMEX_REQUEST_CLASS(TextMessagePagesRequest, TALMEX_TextMessagePagesRequest_MEMBERS)

// The newest messages of a room after a given message.
#define TALMEX_LatestTextMessagesInRoomRequest_MEMBERS(M)                                    \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                               \
    M(qint64, greaterThanTextMessageId, wire::Int64, 0, Required, 0, "m_greaterThanTextMessageId") \
    M(qint32, maxTextMessagesLimit, wire::Int32, 0, Required, 0, "m_maxTextMessagesLimit")
TALMEX_REQUEST_CLASS(LatestTextMessagesInRoomRequest, TALMEX_LatestTextMessagesInRoomRequest_MEMBERS)

// The messages found, an unused empty ByteArray, then their attachments.
#define TALMEX_LatestTextMessagesInRoomResponse_MEMBERS(M)                                                     \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(TextMessageSet, textMessages, UncappedTextMessageListWire, {}, Required, {}, "m_textMessages.size()")    \
    M(MessageAttachmentSet, attachments, PagingAttachmentSetWire, {}, Required, {}, "m_attachments.size()")
TALMEX_RESPONSE_CLASS(LatestTextMessagesInRoomResponse, TALMEX_LatestTextMessagesInRoomResponse_MEMBERS)

// Text messages by id; the ids travel packed, 8 bytes each.
#define TALMEX_TextMessagesRequest_MEMBERS(M) \
    M(FlatSet<qint64>, textMessageIds, sync_wire::PackedIdSet, {}, Required, {}, "m_textMessageIds.size()")
TALMEX_REQUEST_CLASS(TextMessagesRequest, TALMEX_TextMessagesRequest_MEMBERS)

// A page of text messages, followed by an unused empty ByteArray. The list
// written is capped at TextMessagesCap bytes: the messages after the cap are
// left out with a warning.
#define TALMEX_TextMessagesResponse_MEMBERS(M) \
    M(TextMessageSet, textMessages, CappedTextMessageListWire, {}, Required, {}, "m_textMessages.size()")
TALMEX_RESPONSE_CLASS(TextMessagesResponse, TALMEX_TextMessagesResponse_MEMBERS,
    static constexpr int TextMessagesCap = 0x733333;)

} // namespace client_server_protocol
