/*
 * Defines the wire forms of five responses: rooms and users by id, the user picture, the picture
 * checksum and the intercom summaries, all read and written without an error slot. Set types are
 * bridged to list serializers by small conversion functions. Intercom summaries use a wire form
 * that takes every remaining value in groups of five. UserPictureResponse is written by hand
 * around the shared codec, so its status byte is checked after the whole body is read and printed
 * by name.
 */
#include "messages/ByIdPictureAndIntercomResponseMessages.h"

#include "impl/EntitySerializers.h"
#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/NetworkMessageUtil.h"

#include <QStringList>

namespace client_server_protocol {

// Joins each summary's own text inside braces, e.g. "{A, B}" for two summaries and "{}" for none.
QString UserIntercomSummaryList::toString() const
{
    QStringList items;
    for (const UserIntercomSummary& summary : *this)
        items.append(summary.toString());
    return QLatin1Char('{') + items.join(QLatin1String(", ")) + QLatin1Char('}');
}

// Only the three known statuses pass; any other byte is logged and read as StatusNotModified
// rather than failing the message.
UserPictureResponse::Status UserPictureResponse::castToStatus(signed char value)
{
    switch (value) {
    case StatusNotFound:
    case StatusNotModified:
    case CreatedOrUpdated:
        return Status(value);
    }
    qCritical() << "Unexpected statusValue:" << int(value);
    return StatusNotModified;
}

// An unnamed value appears only when castToStatus was skipped, as when fromArgs returns early on a
// failed read. Such a value is logged and printed as its number.
QString UserPictureResponse::displayName(Status status)
{
    switch (status) {
    case StatusNotFound:
        return QStringLiteral("StatusNotFound");
    case StatusNotModified:
        return QStringLiteral("StatusNotModified");
    case CreatedOrUpdated:
        return QStringLiteral("CreatedOrUpdated");
    }
    qCritical() << "Unexpected status:" << int(status);
    return QString::number(int(status));
}

namespace by_id_wire {

using client_server_protocol_impl::NetworkMessageUtil;
using client_server_protocol_impl::RoomSerializer;
using client_server_protocol_impl::UserPictureSerializer;
using client_server_protocol_impl::UserSerializer;

// These adapt the set types the messages hold to the lists the serializers handle: the first of
// each pair runs on write, the second on read.
QList<UserToRoomRelation> relationList(const UserToRoomRelationSet& set) { return set.relations(); }
UserToRoomRelationSet relationSet(const QList<UserToRoomRelation>& list) { return UserToRoomRelationSet(list); }
QList<User> userList(const UserSet& set) { return set.users(); }
UserSet userSet(const QList<User>& list) { return UserSet(list); }

using RoomsWire = wire::Serialized<RoomSerializer, RoomSet>;
using RelationsWire = wire::Converted<wire::Serialized<NetworkMessageUtil, QList<UserToRoomRelation>>,
                                      UserToRoomRelationSet, &relationList, &relationSet>;
// Users arrive in any order; the set sorts them by id.
using UsersWire = wire::Converted<wire::Serialized<UserSerializer, QList<User>>, UserSet, &userList, &userSet>;
// The status byte as received: UserPictureResponse::fromArgs checks it only
// once the whole body has been read, so a refused body logs no status record.
UserPictureResponse::Status uncheckedPictureStatus(signed char value)
{
    return UserPictureResponse::Status(value);
}
using UserPictureStatusWire = wire::CastEnum8<UserPictureResponse::Status, &uncheckedPictureStatus>;
using UserPictureWire = wire::Serialized<UserPictureSerializer, UserPicture>;

// Every value from the index on, five per summary: the user id and four
// room id lists, each sorted and freed of repeats. A group cut short or a
// value of another type fails the message.
struct IntercomSummaryGroups {
    // Counts as one slot, though read takes every value from index to the end, so this member has
    // to be the last in its table.
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const UserIntercomSummaryList& value)
    {
        // Per summary: the user id, then the four room lists, in the same order read hands them to
        // the UserIntercomSummary constructor.
        for (const UserIntercomSummary& summary : value) {
            args.append(summary.userId());
            args.append(summary.peersToReceiveAudioFrom().roomIds());
            args.append(summary.peersToStreamAudioTo().roomIds());
            args.append(summary.peersToReceiveCameraFrom().roomIds());
            args.append(summary.peersToStreamCameraTo().roomIds());
        }
    }
    static bool read(const ArgList& args, qint64 index, UserIntercomSummaryList* value, ReadFailure* failure)
    {
        UserIntercomSummaryList summaries;
        // Groups start every five values. From index 2 in a list of twelve, they start at 2 and 7.
        // With eleven values, the second group lacks its last list and the read fails. No values
        // after index give an empty list.
        for (qint64 at = index; at < args.size(); at += 5) {
            qint64 userId = 0;
            if (!wire::Int64::read(args, at, &userId, failure))
                return false;
            IntercomPeers peers[4];
            for (int i = 0; i < 4; ++i) {
                FlatSet<qint64> roomIds;
                if (!wire::FlatSetInt64::read(args, at + 1 + i, &roomIds, failure))
                    return false;
                peers[i] = IntercomPeers(roomIds.values());
            }
            summaries.append(UserIntercomSummary(userId, peers[0], peers[1], peers[2], peers[3]));
        }
        *value = summaries;
        return true;
    }
};

} // namespace by_id_wire

TALMEX_DEFINE_MESSAGE(RoomsByRoomIdsResponse, TALMEX_RoomsByRoomIdsResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(UsersByUserIdsResponse, TALMEX_UsersByUserIdsResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(UserPicturesChecksumResponse, TALMEX_UserPicturesChecksumResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(UserIntercomSummariesResponse, TALMEX_UserIntercomSummariesResponse_MEMBERS, NoErrorSlot)

// UserPictureResponse prints its status by display name, so its debug text
// is written here; the rest is the table's.
template <typename Self, typename Visitor>
void UserPictureResponse::visitMembers([[maybe_unused]] Self& self, [[maybe_unused]] Visitor& visitor)
{
    TALMEX_UserPictureResponse_MEMBERS(TALMEX_MSG_VISIT)
}

// Reads with the shared codec first; on a failed read it logs the arguments and returns the
// message as read, with its status unchecked.
UserPictureResponse UserPictureResponse::fromArgs(const ArgList& args)
{
    ReadFailure failure;
    UserPictureResponse message = MessageCodec::read<UserPictureResponse>(args, NoErrorSlot, &failure);
    if (failure.failed()) {
        qCritical() << "Wrong args:" << args.toString();
        return message;
    }
    // The status member holds the raw byte; narrowing it back and passing it through castToStatus
    // turns an unknown value into StatusNotModified.
    message.m_status = castToStatus(static_cast<signed char>(message.m_status));
    return message;
}

ArgList UserPictureResponse::toArgs() const
{
    return MessageCodec::toArgs(*this, NoErrorSlot);
}

QString UserPictureResponse::toString() const
{
    // The class name comes from this literal, not from the type, so it must change along with the
    // class.
    const QString className =
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("client_server_protocol::UserPictureResponse::toString"));
    if (isNull())
        return className + QStringLiteral("[Null]");
    ToStringBuilder builder(className, Response::toString());
    builder.add(QStringLiteral("displayName(m_status)"), displayName(m_status));
    builder.add(QStringLiteral("m_userId"), m_userId);
    builder.add(QStringLiteral("m_userPicture.toString()"), m_userPicture.toString());
    return builder.toString();
}

namespace {
// Five classes; UserPictureResponse is listed like the others, though its read, write and text are
// written by hand above.
const MessageClassInfo kByIdPictureAndIntercomResponseFamily[] = {
    messageClassInfo<RoomsByRoomIdsResponse>(),
    messageClassInfo<UsersByUserIdsResponse>(),
    messageClassInfo<UserPictureResponse>(),
    messageClassInfo<UserPicturesChecksumResponse>(),
    messageClassInfo<UserIntercomSummariesResponse>(),
};
} // namespace

std::span<const MessageClassInfo> byIdPictureAndIntercomResponseMessageFamily()
{
    return kByIdPictureAndIntercomResponseFamily;
}

} // namespace client_server_protocol
