/*
 * Defines the attribute-setter requests with their memberless responses and the crash-report
 * messages, and lists all sixteen in one family array. A local wire adapter carries the meeting
 * value as one byte array and fails the message when the bytes decode to a null value. The five
 * attribute requests share one flag set, the reaction request adds more flags, and the
 * crash-report response prints through a hand-written toString.
 */
#include "messages/MessageAttributeAndCrashReportMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

namespace {
// The meeting value as its 16-byte form; bytes that give a null value (empty,
// or of another length, which the value's reader logs) fail the message.
struct MeetingDateTimeDurationWire {
    // Occupies exactly one value of the argument list.
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const MeetingDateTimeDuration& value) { args.append(value.toByteArray()); }
    static bool read(const ArgList& args, qint64 index, MeetingDateTimeDuration* value, ReadFailure* failure)
    {
        QByteArray bytes;
        // A value that is not a byte array fails here, and the byte-array reader fills in the
        // failure.
        if (!wire::ByteArray::read(args, index, &bytes, failure))
            return false;
        const DateTimeDuration decoded = DateTimeDuration::fromByteArray(bytes);
        // A null decode is treated as a bad slot, so the failure names the byte-array reader and
        // this index, not the meeting type.
        if (decoded.isNull()) {
            *failure = {wire::kByteArrayName, index};
            return false;
        }
        *value = decoded;
        return true;
    }
};
} // namespace

// Builds a request from constant arguments, so each call returns an equal request.
SetMeetingDateTimeDurationRequest SetMeetingDateTimeDurationRequest::sample()
{
    return SetMeetingDateTimeDurationRequest(7, 12, DateTimeDuration(1700000000000, 3600000));
}

// NoNullEntry for every attribute request, so their debug text has no null entry.
constexpr unsigned kAttributeRequestFlags = NoNullEntry;

// Responses and the crash-report messages use NoFlags. The reaction request alone adds
// RequestIdLabel and LogReaderError to NoNullEntry.
TALMEX_DEFINE_MESSAGE(SetMeetingDateTimeDurationRequest, TALMEX_SetMeetingDateTimeDurationRequest_MEMBERS,
                      kAttributeRequestFlags)
TALMEX_DEFINE_MESSAGE(SetMeetingDateTimeDurationResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetIssueTypeRequest, TALMEX_SetIssueTypeRequest_MEMBERS, kAttributeRequestFlags)
TALMEX_DEFINE_MESSAGE(SetIssueTypeResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetIssueStatusRequest, TALMEX_SetIssueStatusRequest_MEMBERS, kAttributeRequestFlags)
TALMEX_DEFINE_MESSAGE(SetIssueStatusResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetTextMessagePriorityRequest, TALMEX_SetTextMessagePriorityRequest_MEMBERS,
                      kAttributeRequestFlags)
TALMEX_DEFINE_MESSAGE(SetTextMessagePriorityResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetTextMessageTypeRequest, TALMEX_SetTextMessageTypeRequest_MEMBERS, kAttributeRequestFlags)
TALMEX_DEFINE_MESSAGE(SetTextMessageTypeResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetTextMessageUserReactionRequest, TALMEX_SetTextMessageUserReactionRequest_MEMBERS,
                      NoNullEntry | RequestIdLabel | LogReaderError)
TALMEX_DEFINE_MESSAGE(SetTextMessageUserReactionResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DeleteServerCrashReportsRequest, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(DeleteServerCrashReportsResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ServerCrashReportsRequest, TALMEX_ServerCrashReportsRequest_MEMBERS, NoFlags)

// The debug text adds the error once more after the base fields.
TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(ServerCrashReportsResponse, TALMEX_ServerCrashReportsResponse_MEMBERS, NoErrorSlot)

QString ServerCrashReportsResponse::toString() const
{
    // The short class name is cut from the full method name string.
    const QString className = StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::ServerCrashReportsResponse::toString"));
    // A null response prints only as <class>[Null], without the base fields or the error.
    if (isNull())
        return className + QStringLiteral("[Null]");
    // Seeds the builder with Response::toString(), so the base fields come before the entries
    // added below.
    ToStringBuilder builder(className, Response::toString());
    builder.add(QStringLiteral("error().toString()"), error().toString());
    // Prints the number of reports, not their text, widened to qint64.
    builder.add(QStringLiteral("m_crashReports.size()"), qint64(m_crashReports.size()));
    return builder.toString();
}

namespace {
// Registry entries for each request and response in this file, pairs kept together.
const MessageClassInfo kMessageAttributeAndCrashReportFamily[] = {
    messageClassInfo<SetMeetingDateTimeDurationRequest>(),
    messageClassInfo<SetMeetingDateTimeDurationResponse>(),
    messageClassInfo<SetIssueTypeRequest>(),
    messageClassInfo<SetIssueTypeResponse>(),
    messageClassInfo<SetIssueStatusRequest>(),
    messageClassInfo<SetIssueStatusResponse>(),
    messageClassInfo<SetTextMessagePriorityRequest>(),
    messageClassInfo<SetTextMessagePriorityResponse>(),
    messageClassInfo<SetTextMessageTypeRequest>(),
    messageClassInfo<SetTextMessageTypeResponse>(),
    messageClassInfo<SetTextMessageUserReactionRequest>(),
    messageClassInfo<SetTextMessageUserReactionResponse>(),
    messageClassInfo<DeleteServerCrashReportsRequest>(),
    messageClassInfo<DeleteServerCrashReportsResponse>(),
    messageClassInfo<ServerCrashReportsRequest>(),
    messageClassInfo<ServerCrashReportsResponse>(),
};
} // namespace

// The span points into the static array above.
std::span<const MessageClassInfo> messageAttributeAndCrashReportMessageFamily()
{
    return kMessageAttributeAndCrashReportFamily;
}

} // namespace client_server_protocol
