/*
 * Encodes, decodes and prints the log-in response, the chart and page responses of
 * synchronisation, and the remote-control and presence events, and lists all five in one family
 * array. The three responses come whole from their member tables. The two events take their
 * members and writing from the macros but print through hand-written toString bodies, and
 * RemoteControlEnabledEvent also reads through its own fromArgs.
 */
#include "messages/LoginResponseAndSyncMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/NetworkMessageUtil.h"

#include <QStringList>

namespace client_server_protocol {

namespace {

using client_server_protocol_impl::NetworkMessageUtil;

// Empty bytes for the null chart and back; other bytes the chart reader
// refuses fail the message.
struct NullableUsersToRoomsChartWire {
    // Occupies exactly one value of the argument list.
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const UsersToRoomsChart& chart)
    {
        // A null chart becomes an empty byte array, the one form read() turns back into a null
        // chart; any other chart is serialized whole.
        args.append(chart.isNull() ? QByteArray() : NetworkMessageUtil::toByteArray(chart));
    }
    static bool read(const ArgList& args, qint64 index, UsersToRoomsChart* chart, ReadFailure* failure)
    {
        QByteArray bytes;
        // A value that is not a byte array fails here, and the byte-array reader fills in the
        // failure.
        if (!wire::ByteArray::read(args, index, &bytes, failure))
            return false;
        // Empty bytes mean the null chart and never reach the chart decoder.
        if (bytes.isEmpty()) {
            *chart = UsersToRoomsChart();
            return true;
        }
        // Non-empty bytes are read again from the same index by the serialized reader, which
        // decodes them and fills in the failure if the chart reader refuses them.
        return wire::Serialized<NetworkMessageUtil, UsersToRoomsChart>::read(args, index, chart, failure);
    }
};

using TextMessagePagesWire = wire::Serialized<NetworkMessageUtil, EntityPageList>;
using PresenceStatusMapWire = wire::Serialized<NetworkMessageUtil, PresenceStatusMap>;

} // namespace

// NoErrorSlot: no error value travels with these responses.
TALMEX_DEFINE_MESSAGE(LoginResponse, TALMEX_LoginResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(UsersToRoomsChartResponse, TALMEX_UsersToRoomsChartResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(TextMessagePagesResponse, TALMEX_TextMessagePagesResponse_MEMBERS, NoErrorSlot)

TALMEX_DEFINE_MESSAGE_MEMBERS(RemoteControlEnabledEvent, TALMEX_RemoteControlEnabledEvent_MEMBERS)

// Logs the reader's error text alone, quoted as the "Wrong args:" record
// quotes its list.
RemoteControlEnabledEvent RemoteControlEnabledEvent::fromArgs(const ArgList& args)
{
    ReadFailure failure;
    // Whatever read() produced is returned even after a failure; the log line is this method's
    // only report of it.
    RemoteControlEnabledEvent message = MessageCodec::read<RemoteControlEnabledEvent>(args, NoFlags, &failure);
    if (failure.failed())
        qCritical() << failure.readerText();
    return message;
}

TALMEX_DEFINE_MESSAGE_TO_ARGS(RemoteControlEnabledEvent, NoFlags)

QString RemoteControlEnabledEvent::toString() const
{
    QStringList ids;
    // Ids print in the order values() yields them, comma-joined with no spaces, so {3,5} gives
    // [3,5].
    ids.reserve(m_enabledUserIds.size());
    for (const qint64 id : m_enabledUserIds.values())
        ids.append(QString::number(id));
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::RemoteControlEnabledEvent::toString")));
    builder.add(QStringLiteral("isNull()"), isNull());
    builder.add(QStringLiteral("m_allowerUserId"), m_allowerUserId);
    builder.add(QStringLiteral("m_roomId"), m_roomId);
    builder.add(QStringLiteral("m_enabledUserIds"), QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']'));
    return builder.toString();
}

TALMEX_DEFINE_MESSAGE_MEMBERS(PresenceStatusChangedEvent, TALMEX_PresenceStatusChangedEvent_MEMBERS)
TALMEX_DEFINE_MESSAGE_FROM_ARGS(PresenceStatusChangedEvent, NoFlags)
TALMEX_DEFINE_MESSAGE_TO_ARGS(PresenceStatusChangedEvent, NoFlags)

QString PresenceStatusChangedEvent::toString() const
{
    // Every form starts with the type's name and a bracket; a null event stops there as
    // <name>[Null].
    QString text = type().name() + QLatin1Char('[');
    if (isNull())
        return text + QStringLiteral("Null]");
    QStringList entries;
    entries.reserve(m_presenceStatuses.size());
    // QMap walks keys in ascending order, so statuses for 9 and 5 print as {5:Available, 9:Away},
    // each status by its name().
    for (auto it = m_presenceStatuses.cbegin(); it != m_presenceStatuses.cend(); ++it)
        entries.append(QString::number(it.key()) + QLatin1Char(':') + it.value().name());
    return text + QStringLiteral("m_presenceStatuses={") + entries.join(QStringLiteral(", ")) + QStringLiteral("}]");
}

namespace {
// Registry entries for this file's five classes; the function below returns a span over this
// static array.
const MessageClassInfo kLoginResponseAndSyncFamily[] = {
    messageClassInfo<LoginResponse>(),
    messageClassInfo<UsersToRoomsChartResponse>(),
    messageClassInfo<TextMessagePagesResponse>(),
    messageClassInfo<RemoteControlEnabledEvent>(),
    messageClassInfo<PresenceStatusChangedEvent>(),
};
} // namespace

std::span<const MessageClassInfo> loginResponseAndSyncMessageFamily()
{
    return kLoginResponseAndSyncFamily;
}

} // namespace client_server_protocol
