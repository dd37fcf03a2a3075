/*
 * Defines the user-import, clear-history and broadcast messages and registers the six classes in
 * one family table. TimeRangeWire lays a TimeRange out as two Int64 arguments.
 * ClearChatHistoryRequest carries two possible sources for what to clear, an age and a range: its
 * two constructors each fill the unused one with its absent value, checkRead fixes up the range
 * after a read, and toLocalTimeTopLevelTextMessageCreatedTimeRange turns whichever source is set
 * into one concrete range.
 */
#include "messages/ImportClearHistoryAndBroadcastMessages.h"

#include "impl/EntitySerializers.h"
#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

#include <QDateTime>


namespace client_server_protocol {

namespace {
// A time range as two Int64 values, begin and end (0 and 0 when null); read
// back it is never null.
struct TimeRangeWire {
    // Takes two consecutive argument slots, begin at index and end at index + 1.
    static constexpr int kWidth = 2;
    static void write(ArgList& args, const TimeRange& value)
    {
        // A null range is written as 0 for both begin and end, so the slot count never changes.
        args.append(value.isNull() ? qint64(0) : value.begin());
        args.append(value.isNull() ? qint64(0) : value.end());
    }
    static bool read(const ArgList& args, qint64 index, TimeRange* value, ReadFailure* failure)
    {
        qint64 begin = 0;
        qint64 end = 0;
        // Short-circuits: end is not read when begin fails, and on failure value is left
        // untouched, with the failure filled in by Int64::read.
        if (!wire::Int64::read(args, index, &begin, failure) || !wire::Int64::read(args, index + 1, &end, failure))
            return false;
        *value = TimeRange(begin, end);
        return true;
    }
};
} // namespace

using UsersToImportWire =
    wire::Serialized<client_server_protocol_impl::UserToImportSerializer, QList<UserToImport>>;

// Three users print as UsersToImport[size=3].
QString UsersToImport::toString() const
{
    return QStringLiteral("UsersToImport[size=%1]").arg(size());
}

// The range form stores -1 as the age, the marker for no age.
ClearChatHistoryRequest::ClearChatHistoryRequest(qint32 requestId, qint64 roomId,
                                                 const TimeRange& topLevelTextMessageCreatedTimeRange)
    : ClearChatHistoryRequest(requestId, roomId, qint64(-1), topLevelTextMessageCreatedTimeRange)
{
}

// The age form stores a null TimeRange, the marker for no range.
ClearChatHistoryRequest::ClearChatHistoryRequest(qint32 requestId, qint64 roomId,
                                                 qint64 topLevelTextMessageMinAgeInMillis)
    : ClearChatHistoryRequest(requestId, roomId, topLevelTextMessageMinAgeInMillis, TimeRange())
{
}

// Any age below -1 refuses the message. Any age of 0 or more drops the range read from the wire,
// so age 5000 with a wire range of (0, 0) leaves a null range and a single source. With age -1 the
// range read from the wire is kept.
bool ClearChatHistoryRequest::checkRead(ClearChatHistoryRequest& message)
{
    const qint64 age = message.m_topLevelTextMessageMinAgeInMillis;
    if (age < -1) {
        qCritical() << "Invalid topLevelTextMessageMinAgeInMillis:" << age;
        return false;
    }
    if (age != -1)
        message.m_topLevelTextMessageCreatedTimeRange = TimeRange();
    return true;
}

// Uses the current wall-clock time as now.
TimeRange ClearChatHistoryRequest::toLocalTimeTopLevelTextMessageCreatedTimeRange() const
{
    return toLocalTimeTopLevelTextMessageCreatedTimeRange(QDateTime::currentMSecsSinceEpoch());
}

// For example, with now 10000: age 3000 gives (0, 7000), age 20000 gives (0, 0), and age -1 with
// range (100, 200) returns (100, 200) unchanged.
TimeRange ClearChatHistoryRequest::toLocalTimeTopLevelTextMessageCreatedTimeRange(qint64 nowUtcMillis) const
{
    if (isNull())
        return TimeRange();
    const qint64 age = m_topLevelTextMessageMinAgeInMillis;
    const bool hasRange = !m_topLevelTextMessageCreatedTimeRange.isNull();
    if (age == -1 && !hasRange) {
        qCritical() << "No source of truth";
        return TimeRange();
    }
    if (age != -1 && hasRange) {
        qCritical() << "Two different sources of truth";
        return TimeRange();
    }
    if (hasRange)
        return m_topLevelTextMessageCreatedTimeRange;
    // now - age must neither overflow nor go below the start of time.
    if (age < 0) {
        qCritical() << "Invalid topLevelTextMessageMinAgeInMillis:" << age;
        return TimeRange();
    }
    // Clamps to (0, 0) so the end never goes negative.
    if (age > nowUtcMillis)
        return TimeRange(0, 0);
    // 0 <= age <= now here, so the subtraction cannot overflow.
    return TimeRange(0, nowUtcMillis - age);
}

// ImportUsersRequest, ClearChatHistoryRequest and DeleteTextMessageRequest (in the login file) use
// NoRequestIdEntry; the three member-less responses here use TALMEX_NO_MEMBERS.
TALMEX_DEFINE_MESSAGE(ImportUsersRequest, TALMEX_ImportUsersRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(ImportUsersResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ClearChatHistoryRequest, TALMEX_ClearChatHistoryRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(ClearChatHistoryResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(BroadcastTextMessageRequest, TALMEX_BroadcastTextMessageRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(BroadcastTextMessageResponse, TALMEX_NO_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kImportClearHistoryAndBroadcastFamily[] = {
    messageClassInfo<ImportUsersRequest>(),
    messageClassInfo<ImportUsersResponse>(),
    messageClassInfo<ClearChatHistoryRequest>(),
    messageClassInfo<ClearChatHistoryResponse>(),
    messageClassInfo<BroadcastTextMessageRequest>(),
    messageClassInfo<BroadcastTextMessageResponse>(),
};
} // namespace

std::span<const MessageClassInfo> importClearHistoryAndBroadcastMessageFamily()
{
    return kImportClearHistoryAndBroadcastFamily;
}

} // namespace client_server_protocol
