/*
 * Defines the login, logout, text-message and attachment request messages and some of their
 * responses, and registers these fourteen classes in one family table. Most classes come entirely
 * from the definition macro. TextMessagesInRoomRequest has a hand-written fromArgs that reads two
 * argument layouts and a printer that shows its direction by name.
 * SetTextMessagesReadTimestampsRequest has a read check on the size of its timestamp list.
 * CreateAttachmentRequest has a hand-written toString. Two local adapters convert the direction
 * enum to a Bool and pack an id set into one little-endian ByteArray.
 */
#include "messages/LoginAndTextMessageRequests.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

#include <QtEndian>

namespace client_server_protocol {

namespace {

// Next becomes true; any other value, Previous included, becomes false.
bool directionToWire(TextMessagesInRoomRequest::Direction direction)
{
    return direction == TextMessagesInRoomRequest::Next;
}

// The inverse: true reads as Next and false as Previous, so every Bool maps to a direction.
TextMessagesInRoomRequest::Direction directionFromWire(bool isNext)
{
    return isNext ? TextMessagesInRoomRequest::Next : TextMessagesInRoomRequest::Previous;
}

using TextMessagesInRoomDirectionWire =
    wire::Converted<wire::Bool, TextMessagesInRoomRequest::Direction, &directionToWire, &directionFromWire>;

// An id set as consecutive 8-byte little-endian integers in one ByteArray; a
// rest shorter than 8 bytes is ignored.
struct AttachmentIdBytesWire {
    // The whole set fills a single argument slot, whatever its size.
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const FlatSet<qint64>& ids)
    {
        // Sized to eight bytes per id, so for example the ids {5, 9} give 16 bytes, with 5 in the
        // first eight.
        QByteArray bytes(ids.size() * qsizetype(sizeof(qint64)), Qt::Uninitialized);
        char* out = bytes.data();
        // Ids are written in the order values() returns them, each as an 8-byte little-endian
        // value.
        for (const qint64 id : ids.values()) {
            qToLittleEndian(id, out);
            out += sizeof(qint64);
        }
        args.append(bytes);
    }
    // Takes floor(size / 8) ids from the front of the array, so a 20-byte array yields two ids and
    // its last four bytes are dropped. An empty array yields an empty set. A non-ByteArray
    // argument fails with the failure set by ByteArray::read.
    static bool read(const ArgList& args, qint64 index, FlatSet<qint64>* ids, ReadFailure* failure)
    {
        QByteArray bytes;
        if (!wire::ByteArray::read(args, index, &bytes, failure))
            return false;
        QList<qint64> list;
        list.reserve(bytes.size() / qsizetype(sizeof(qint64)));
        for (qsizetype at = 0; at + qsizetype(sizeof(qint64)) <= bytes.size(); at += qsizetype(sizeof(qint64)))
            list.append(qFromLittleEndian<qint64>(bytes.constData() + at));
        *ids = FlatSet<qint64>(list);
        return true;
    }
};

} // namespace

// The direction prints by its name (found by argument-dependent lookup from
// the generic printer).
void printMessageMember(ToStringBuilder& builder, const char* label, TextMessagesInRoomRequest::Direction direction)
{
    // Only Next prints as "Next"; every other value prints as "Previous".
    builder.add(QString::fromLatin1(label),
                QString::fromLatin1(direction == TextMessagesInRoomRequest::Next ? "Next" : "Previous"));
}

// DeleteTextMessageRequest and UserThumbnailsRequest use NoRequestIdEntry; the other classes here
// use NoFlags.
TALMEX_DEFINE_MESSAGE(LoginRequest, TALMEX_LoginRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(LogoutRequest, TALMEX_LogoutRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(LogoutResponse, TALMEX_LogoutResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CreateTextMessageRequest, TALMEX_CreateTextMessageRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ServerHealthRequest, TALMEX_ServerHealthRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UsersToRoomsChartRequest, TALMEX_UsersToRoomsChartRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetTextMessagesReadTimestampsRequest, TALMEX_SetTextMessagesReadTimestampsRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetTextMessagesReadTimestampsResponse, TALMEX_SetTextMessagesReadTimestampsResponse_MEMBERS,
                      NoFlags)
TALMEX_DEFINE_MESSAGE(DeleteTextMessageRequest, TALMEX_DeleteTextMessageRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(DeleteTextMessageResponse, TALMEX_DeleteTextMessageResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentsRequest, TALMEX_AttachmentsRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserThumbnailsRequest, TALMEX_UserThumbnailsRequest_MEMBERS, NoRequestIdEntry)

TALMEX_DEFINE_MESSAGE_MEMBERS(TextMessagesInRoomRequest, TALMEX_TextMessagesInRoomRequest_MEMBERS)
TALMEX_DEFINE_MESSAGE_TO_ARGS(TextMessagesInRoomRequest, NoFlags)
TALMEX_DEFINE_MESSAGE_TO_STRING(TextMessagesInRoomRequest, NoFlags)

// Six values [id, room, parent, boundary, limit, direction] as toArgs writes
// them, or the older five without the parent: an Int64 at index 3 is the
// boundary of the six-value form, an Int32 there the limit of the five.
TextMessagesInRoomRequest TextMessagesInRoomRequest::fromArgs(const ArgList& args)
{
    // The typed getter acts as the layout probe. For example, [12, 40, 7, 100, 50, true] has an
    // Int64 at index 3, so it reads as parent 7, boundary 100, limit 50, Next. The five-value form
    // [12, 40, 100, 50, false] has an Int32 there, so it reads as boundary 100, limit 50,
    // Previous.
    qint64 boundaryOfSixValueForm = 0;
    const bool isSixValueForm = args.getInt64(3, &boundaryOfSixValueForm);
    // Moves every index after the room id one slot right when the parent is present.
    const qint64 shift = isSixValueForm ? 1 : 0;
    qint32 requestId = 0;
    qint64 roomId = 0;
    qint64 parentTextMessageId = 0;
    qint64 boundaryTextMessageId = 0;
    qint32 maxTextMessagesLimit = 0;
    bool isNext = false;
    // Reads stop at the first failure; in the five-value form the parent is never read and stays
    // 0.
    if (!args.getInt32(0, &requestId) || !args.getInt64(1, &roomId)
        || (isSixValueForm && !args.getInt64(2, &parentTextMessageId))
        || !args.getInt64(2 + shift, &boundaryTextMessageId) || !args.getInt32(3 + shift, &maxTextMessagesLimit)
        || !args.getBool(4 + shift, &isNext)) {
        qCritical() << "Wrong args:" << args.toString();
        // Any failed read gives a default-constructed request rather than a partly filled one.
        return TextMessagesInRoomRequest();
    }
    return TextMessagesInRoomRequest(requestId, roomId, parentTextMessageId, boundaryTextMessageId,
                                     maxTextMessagesLimit, directionFromWire(isNext));
}

// An empty timestamp list is accepted whatever the number of ids. Otherwise the two lists must be
// the same length: 3 ids with 3 timestamps passes, 3 ids with 2 timestamps is refused.
bool SetTextMessagesReadTimestampsRequest::checkRead(SetTextMessagesReadTimestampsRequest& message)
{
    if (message.m_readTimestamps.isEmpty() || message.m_readTimestamps.size() == message.m_textMessageIds.size())
        return true;
    qCritical() << "Wrong readTimestamps size";
    return false;
}

// CreateAttachmentRequest takes fromArgs and toArgs from the macros, but its toString below is
// written by hand.
TALMEX_DEFINE_MESSAGE_MEMBERS(CreateAttachmentRequest, TALMEX_CreateAttachmentRequest_MEMBERS)
TALMEX_DEFINE_MESSAGE_FROM_ARGS(CreateAttachmentRequest, NoFlags)
TALMEX_DEFINE_MESSAGE_TO_ARGS(CreateAttachmentRequest, NoFlags)

QString CreateAttachmentRequest::toString() const
{
    // The builder's label is the short class name taken from this literal method name, so the
    // literal must be updated if the class is renamed.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::CreateAttachmentRequest::toString")));
    // Prints the null flag and the request id before the members.
    builder.add(QStringLiteral("m_isNull"), isNull());
    builder.add(QStringLiteral("requestId()"), requestId());
    builder.add(QStringLiteral("m_textMessageId"), m_textMessageId);
    builder.add(QStringLiteral("m_roomId"), m_roomId);
    builder.add(QStringLiteral("m_fileName"), m_fileName);
    builder.add(QStringLiteral("m_fileSize"), m_fileSize);
    return builder.toString();
}

namespace {
// Each class defined above appears exactly once; a class left out here is absent from the span the
// family function returns.
const MessageClassInfo kLoginAndTextMessageRequestFamily[] = {
    messageClassInfo<LoginRequest>(),
    messageClassInfo<LogoutRequest>(),
    messageClassInfo<LogoutResponse>(),
    messageClassInfo<CreateTextMessageRequest>(),
    messageClassInfo<ServerHealthRequest>(),
    messageClassInfo<UsersToRoomsChartRequest>(),
    messageClassInfo<TextMessagesInRoomRequest>(),
    messageClassInfo<SetTextMessagesReadTimestampsRequest>(),
    messageClassInfo<SetTextMessagesReadTimestampsResponse>(),
    messageClassInfo<DeleteTextMessageRequest>(),
    messageClassInfo<DeleteTextMessageResponse>(),
    messageClassInfo<AttachmentsRequest>(),
    messageClassInfo<UserThumbnailsRequest>(),
    messageClassInfo<CreateAttachmentRequest>(),
};
} // namespace

// Returns a span over the static array, so it stays valid for the life of the program.
std::span<const MessageClassInfo> loginAndTextMessageRequestFamily()
{
    return kLoginAndTextMessageRequestFamily;
}

} // namespace client_server_protocol
