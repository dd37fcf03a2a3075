#pragma once

// Call signalling, intercom summary, attachment and text-message events.

#include "message_table/MessageTable.h"
#include "messages/CallEndReason.h"

#include "attachment/Attachment.h"
#include "intercom/UserIntercomSummary.h"
#include "text_message/TextMessage.h"

#include <QByteArray>

namespace client_server_protocol {

// The summary travels as its user id and four room-id lists, each sorted and
// freed of repeats on read.
#define TALMEX_UserIntercomSummaryUpdatedEvent_MEMBERS(M)                                                      \
    M(UserIntercomSummary, userIntercomSummary, UserIntercomSummaryWire, {}, Required, {},                     \
      "m_userIntercomSummary.toString()")
TALMEX_EVENT_CLASS(UserIntercomSummaryUpdatedEvent, TALMEX_UserIntercomSummaryUpdatedEvent_MEMBERS,
    static UserIntercomSummaryUpdatedEvent sample();)

#define TALMEX_IncomingCallEvent_MEMBERS(M)                                                                    \
    M(QByteArray, callId, wire::ByteArray, {}, Required, {}, "m_callId")                                       \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, callerUserId, wire::Int64, 0, Required, 0, "m_callerUserId")
TALMEX_EVENT_CLASS(IncomingCallEvent, TALMEX_IncomingCallEvent_MEMBERS)

#define TALMEX_CallAcceptedEvent_MEMBERS(M) M(QByteArray, callId, wire::ByteArray, {}, Required, {}, "m_callId")
TALMEX_EVENT_CLASS(CallAcceptedEvent, TALMEX_CallAcceptedEvent_MEMBERS)

// Any reason number reads: an unknown one is logged and gives Failed.
#define TALMEX_CallEndedEvent_MEMBERS(M)                                                                       \
    M(QByteArray, callId, wire::ByteArray, {}, Required, {}, "m_callId")                                       \
    M(CallEndReason, reason, wire::Enum8<CallEndReason>, CallEndReason::Failed, Required, CallEndReason::Failed, \
      "m_reason")
TALMEX_EVENT_CLASS(CallEndedEvent, TALMEX_CallEndedEvent_MEMBERS)

#define TALMEX_TextMessageDeletedEvent_MEMBERS(M) \
    M(qint64, textMessageId, wire::Int64, 0, Required, 0, "m_textMessageId")
TALMEX_EVENT_CLASS(TextMessageDeletedEvent, TALMEX_TextMessageDeletedEvent_MEMBERS)

// Bytes that are no attachment's form fail the message; empty bytes give the
// null attachment.
#define TALMEX_AttachmentEvent_MEMBERS(M) \
    M(Attachment, attachment, AttachmentBytesWire, {}, Required, {}, "m_attachment.toString()")
TALMEX_EVENT_CLASS(AttachmentCreatedEvent, TALMEX_AttachmentEvent_MEMBERS)
TALMEX_EVENT_CLASS(AttachmentUpdatedEvent, TALMEX_AttachmentEvent_MEMBERS)

#define TALMEX_AttachmentDeletedEvent_MEMBERS(M) \
    M(qint64, attachmentId, wire::Int64, 0, Required, 0, "m_attachmentId")
TALMEX_EVENT_CLASS(AttachmentDeletedEvent, TALMEX_AttachmentDeletedEvent_MEMBERS)

// The message's byte form, then an empty ByteArray that is written every time
// and never read.
#define TALMEX_TextMessageEvent_MEMBERS(M) \
    M(TextMessage, textMessage, TextMessageBytesWire, {}, Required, {}, "m_textMessage.toString()")
TALMEX_EVENT_CLASS(TextMessageCreatedEvent, TALMEX_TextMessageEvent_MEMBERS)
TALMEX_EVENT_CLASS(TextMessageUpdatedEvent, TALMEX_TextMessageEvent_MEMBERS)

} // namespace client_server_protocol
