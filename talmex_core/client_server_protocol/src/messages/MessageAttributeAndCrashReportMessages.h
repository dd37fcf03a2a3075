/*
 * Declares the attribute-setter requests, each followed by its memberless response, and the
 * crash-report request and response. Each class is expanded by TALMEX_REQUEST_CLASS or
 * TALMEX_RESPONSE_CLASS from a member table. Each row gives the C++ type, the name, the wire
 * adapter, the read rule and the debug expression. The meeting row names
 * MeetingDateTimeDurationWire, the adapter the matching source file defines, and that file also
 * supplies the bodies behind these declarations.
 */
#pragma once

// Setters of one attribute of a text message (meeting time, issue type and
// status, priority, message type, reaction) and the crash-report messages.
// The attribute requests have no null entry in their debug text and use -1
// as the text message id of their null form.

#include "message_table/MessageTable.h"

#include "text_message/DateTimeDuration.h"
#include "text_message/IssueStatus.h"
#include "text_message/IssueType.h"
#include "text_message/TextMessagePriority.h"
#include "text_message/TextMessageType.h"

#include <QStringList>

namespace client_server_protocol {

// A meeting's date, time and duration; prints its debug text.
class MeetingDateTimeDuration : public DateTimeDuration {
public:
    // A default-constructed value is what the message holds before a read fills it.
    MeetingDateTimeDuration() = default;
    // Implicit on purpose: a plain DateTimeDuration converts on assignment or argument passing, as
    // the wire reader and sample() rely on.
    MeetingDateTimeDuration(const DateTimeDuration& value) : DateTimeDuration(value) {}
    // Gives the type the toString that message printing expects from a member, forwarding to the
    // base's debug text.
    QString toString() const { return toDebugString(); }
};

// The meeting value is Required and read through MeetingDateTimeDurationWire. Bytes that decode to
// a null value, empty or of a wrong length, fail the whole message instead of leaving an empty
// meeting.
#define TALMEX_SetMeetingDateTimeDurationRequest_MEMBERS(M)                                              \
    M(qint64, textMessageId, wire::Int64, -1, Required, -1, "m_textMessageId")                           \
    M(MeetingDateTimeDuration, meetingDateTimeDuration, MeetingDateTimeDurationWire, {}, Required, {},   \
      "m_meetingDateTimeDuration.toDebugString()")
// Besides the table members, the class gains sample(), which builds a non-null request from fixed
// constants.
TALMEX_REQUEST_CLASS(SetMeetingDateTimeDurationRequest, TALMEX_SetMeetingDateTimeDurationRequest_MEMBERS,
    static SetMeetingDateTimeDurationRequest sample();)
TALMEX_RESPONSE_CLASS(SetMeetingDateTimeDurationResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetIssueTypeRequest_MEMBERS(M)                                  \
    M(qint64, textMessageId, wire::Int64, -1, Required, -1, "m_textMessageId") \
    M(IssueType, issueType, wire::Enum8<IssueType>, IssueType::Task, Required, IssueType::Task, "m_issueType.name()")
TALMEX_REQUEST_CLASS(SetIssueTypeRequest, TALMEX_SetIssueTypeRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetIssueTypeResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetIssueStatusRequest_MEMBERS(M)                                                          \
    M(qint64, textMessageId, wire::Int64, -1, Required, -1, "m_textMessageId")                           \
    M(IssueStatus, issueStatus, wire::Enum8<IssueStatus>, IssueStatus::Backlog, Required, IssueStatus::Backlog, \
      "m_issueStatus.name()")
TALMEX_REQUEST_CLASS(SetIssueStatusRequest, TALMEX_SetIssueStatusRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetIssueStatusResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetTextMessagePriorityRequest_MEMBERS(M)                                                  \
    M(qint64, textMessageId, wire::Int64, -1, Required, -1, "m_textMessageId")                           \
    M(TextMessagePriority, textMessagePriority, wire::Enum8<TextMessagePriority>, TextMessagePriority::Normal, \
      Required, TextMessagePriority::Normal, "m_textMessagePriority.name()")
TALMEX_REQUEST_CLASS(SetTextMessagePriorityRequest, TALMEX_SetTextMessagePriorityRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetTextMessagePriorityResponse, TALMEX_NO_MEMBERS)

// The message type travels as a 16-bit value.
#define TALMEX_SetTextMessageTypeRequest_MEMBERS(M)                                                      \
    M(qint64, textMessageId, wire::Int64, -1, Required, -1, "m_textMessageId")                           \
    M(TextMessageType, textMessageType, wire::Enum16<TextMessageType>, TextMessageType::Regular, Required, \
      TextMessageType::Regular, "m_textMessageType.name()")
TALMEX_REQUEST_CLASS(SetTextMessageTypeRequest, TALMEX_SetTextMessageTypeRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetTextMessageTypeResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetTextMessageUserReactionRequest_MEMBERS(M)                    \
    M(qint64, textMessageId, wire::Int64, -1, Required, -1, "m_textMessageId") \
    M(QString, reactionUnicodeText, wire::String, {}, Required, {}, "m_reactionUnicodeText")
TALMEX_REQUEST_CLASS(SetTextMessageUserReactionRequest, TALMEX_SetTextMessageUserReactionRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetTextMessageUserReactionResponse, TALMEX_NO_MEMBERS)

TALMEX_REQUEST_CLASS(DeleteServerCrashReportsRequest, TALMEX_NO_MEMBERS)
TALMEX_RESPONSE_CLASS(DeleteServerCrashReportsResponse, TALMEX_NO_MEMBERS)

#define TALMEX_ServerCrashReportsRequest_MEMBERS(M) \
    M(qint32, limit, wire::Int32, 0, Required, 0, "m_limit")
TALMEX_REQUEST_CLASS(ServerCrashReportsRequest, TALMEX_ServerCrashReportsRequest_MEMBERS)

// No error travels; the debug text still shows the (NoError) error.
#define TALMEX_ServerCrashReportsResponse_MEMBERS(M) \
    M(QStringList, crashReports, wire::StringList, {}, Required, {}, "m_crashReports.size()")
TALMEX_RESPONSE_CLASS(ServerCrashReportsResponse, TALMEX_ServerCrashReportsResponse_MEMBERS)

} // namespace client_server_protocol
