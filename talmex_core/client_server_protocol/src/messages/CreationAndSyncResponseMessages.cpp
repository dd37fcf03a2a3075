/*
 * Defines the message classes of the creation-and-sync response family, which the header declares
 * through member-list macros, and registers all fifteen in one table. The creation_wire aliases
 * give the wire adapters those member lists name: the entity serializers for attachments, users
 * and page lists, and the sync adapters for id ranges, lenient ids, attachment sets and the two
 * map types. Each TALMEX_DEFINE_MESSAGE line expands the same member macro that declared its
 * class, so a member added in the header is also defined here. A few responses have constructors
 * written by hand that take a ResponseError. The family table is handed out as a span over static
 * storage.
 */
#include "messages/CreationAndSyncResponseMessages.h"

#include "impl/EntitySerializers.h"
#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/NetworkMessageUtil.h"
#include "impl/TextMessageSerializer.h"
#include "messages/SyncMessageCodecs.h"

#include <QStringList>

namespace client_server_protocol {

// Walks the map in QMap key order, so rooms print by ascending id, each as id:hex of its checksum;
// for example {3 → bytes 0x0f 0xa0} prints {3:0fa0}, and an empty map prints {}.
QString RoomIdToChecksumMap::toString() const
{
    QStringList items;
    // A room with an empty checksum prints as its id and a colon with nothing after it.
    for (auto it = constBegin(); it != constEnd(); ++it)
        items.append(QString::number(it.key()) + QLatin1Char(':') + QString::fromLatin1(it.value().toHex()));
    return QLatin1Char('{') + items.join(QLatin1String(", ")) + QLatin1Char('}');
}

namespace creation_wire {

using client_server_protocol_impl::NetworkMessageUtil;
using client_server_protocol_impl::UserSerializer;

using AttachmentWire = wire::Serialized<AttachmentSerializer, Attachment>;
using EntityPagesWire = wire::Serialized<NetworkMessageUtil, EntityPageList>;
using UserWire = wire::Serialized<UserSerializer, User>;
using sync_wire::IdRangeWire;
using sync_wire::LenientIdWire;

using AttachmentSetWire = sync_wire::SerializedBase<AttachmentSerializer, AttachmentSet, MessageAttachmentSet>;
// The id to last-modified map as 16-byte pairs.
using IdToLastModifiedWire = sync_wire::SerializedBase<NetworkMessageUtil, QMap<qint64, qint64>, EntityIdToLastModifiedMap>;
using ChecksumMapWire = sync_wire::SerializedBase<NetworkMessageUtil, QMap<qint64, QByteArray>, RoomIdToChecksumMap>;

} // namespace creation_wire

// The third argument is a per-class flag passed to the definition macro; NudgeEvent and the
// creation and user responses use NoFlags, while the attachment and text-message sync responses
// use NoErrorSlot.
TALMEX_DEFINE_MESSAGE(NudgeEvent, TALMEX_NudgeEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentsResponse, TALMEX_AttachmentsResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(AttachmentIdToLastModifiedResponse, TALMEX_AttachmentIdToLastModifiedResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(AttachmentPagesResponse, TALMEX_AttachmentPagesResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(AttachmentSummaryChecksumsResponse, TALMEX_AttachmentSummaryChecksumsResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(SetUserPasswordResponse, TALMEX_SetUserPasswordResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetUserNameResponse, TALMEX_SetUserNameResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CreateUserResponse, TALMEX_CreateUserResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CreatePrivateRoomResponse, TALMEX_CreatePrivateRoomResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CreatePublicRoomResponse, TALMEX_CreatePublicRoomResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UpdateTextMessageResponse, TALMEX_UpdateTextMessageResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(CreateTextMessageResponse, TALMEX_CreateTextMessageResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TextMessageIdToLastModifiedResponse, TALMEX_TextMessageIdToLastModifiedResponse_MEMBERS,
                      NoErrorSlot)
TALMEX_DEFINE_MESSAGE(TextMessageSummaryChecksumsResponse, TALMEX_TextMessageSummaryChecksumsResponse_MEMBERS,
                      NoErrorSlot)

// The error slot of CreateAttachmentResponse is always written empty; a
// received one must be a ByteArray, but what it holds is dropped.
TALMEX_DEFINE_ERROR_DROPPING_MESSAGE(CreateAttachmentResponse, TALMEX_CreateAttachmentResponse_MEMBERS)

CreateAttachmentResponse CreateAttachmentResponse::sample()
{
    // A fixed first argument and a default-constructed Attachment, so the sample holds no real
    // attachment.
    return CreateAttachmentResponse(7, Attachment());
}

// Hands the class's own kType, the request id and the error to Response; only the user id is
// stored here.
SetUserPasswordResponse::SetUserPasswordResponse(qint32 requestId, const ResponseError& error, qint64 userId)
    : Response(kType, requestId, error), m_userId(userId)
{
}

// Same shape as the password response: the base gets kType, request id and error, and this class
// keeps the user id.
SetUserNameResponse::SetUserNameResponse(qint32 requestId, const ResponseError& error, qint64 userId)
    : Response(kType, requestId, error), m_userId(userId)
{
}

// The created user is stored as given; the base Response holds the request id and error.
CreateUserResponse::CreateUserResponse(qint32 requestId, const ResponseError& error, const User& createdUser)
    : Response(kType, requestId, error), m_createdUser(createdUser)
{
}

namespace {
// Each class defined above appears exactly once; a class missing from this table is absent from
// the span the family function returns.
const MessageClassInfo kCreationAndSyncResponseFamily[] = {
    messageClassInfo<NudgeEvent>(),
    messageClassInfo<CreateAttachmentResponse>(),
    messageClassInfo<AttachmentsResponse>(),
    messageClassInfo<AttachmentIdToLastModifiedResponse>(),
    messageClassInfo<AttachmentPagesResponse>(),
    messageClassInfo<AttachmentSummaryChecksumsResponse>(),
    messageClassInfo<SetUserPasswordResponse>(),
    messageClassInfo<SetUserNameResponse>(),
    messageClassInfo<CreateUserResponse>(),
    messageClassInfo<CreatePrivateRoomResponse>(),
    messageClassInfo<CreatePublicRoomResponse>(),
    messageClassInfo<UpdateTextMessageResponse>(),
    messageClassInfo<CreateTextMessageResponse>(),
    messageClassInfo<TextMessageIdToLastModifiedResponse>(),
    messageClassInfo<TextMessageSummaryChecksumsResponse>(),
};
} // namespace

// The span refers to a namespace-scope array, so it stays valid for the life of the program and
// callers need not copy it.
std::span<const MessageClassInfo> creationAndSyncResponseMessageFamily()
{
    return kCreationAndSyncResponseFamily;
}

} // namespace client_server_protocol
