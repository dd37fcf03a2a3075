/*
 * Defines the user search, user picture, presence and attachment file messages declared alongside,
 * and gathers their twelve classes into one family table. The presence_wire aliases give the
 * found-user list, the presence id list and the presence map the wire forms that the header's rows
 * name, so the rows and these aliases must agree in type. Each TALMEX_DEFINE_MESSAGE line pairs a
 * class with its row list and a per-message option.
 */
#include "messages/SearchPicturePresenceMessages.h"

#include "impl/EntitySerializers.h"
#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/NetworkMessageUtil.h"
#include "messages/SyncMessageCodecs.h"

#include "sets/FlatSet.h"

#include <QStringList>

namespace client_server_protocol {

// Builds one key:name item per entry in the map's ascending key order and wraps the items in
// braces. Entries added for 7 and then 2 still print as {2:Offline, 7:Available}, and an empty map
// prints {}.
QString PresenceStatusesByUserId::toString() const
{
    QStringList items;
    for (auto it = constBegin(); it != constEnd(); ++it)
        items.append(QString::number(it.key()) + QLatin1Char(':') + it.value().name());
    return QLatin1Char('{') + items.join(QLatin1String(", ")) + QLatin1Char('}');
}

namespace presence_wire {

QList<qint64> sameIdList(const QList<qint64>& list) { return list; }
// This is used for a list read off the wire: building a FlatSet sorts it and drops repeats, so [7,
// 2, 7] becomes [2, 7]. sameIdList leaves an outgoing list as given.
QList<qint64> sortedUniqueIdList(const QList<qint64>& list) { return FlatSet<qint64>(list).values(); }

using FoundUsersWire = sync_wire::SerializedBase<client_server_protocol_impl::UserSerializer, QList<User>, FoundUserList>;
using SortedIdList = wire::Converted<wire::Int64List, QList<qint64>, &sameIdList, &sortedUniqueIdList>;
using PresenceMapWire = sync_wire::SerializedBase<client_server_protocol_impl::NetworkMessageUtil,
                                                  QMap<qint64, PresenceStatus>, PresenceStatusesByUserId>;

} // namespace presence_wire

TALMEX_DEFINE_MESSAGE(SearchUserRequest, TALMEX_SearchUserRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SearchUserResponse, TALMEX_SearchUserResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(SetUserPictureRequest, TALMEX_SetUserPictureRequest_MEMBERS, NoRequestIdEntry)
TALMEX_DEFINE_MESSAGE(SetUserPictureResponse, TALMEX_SetUserPictureResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PresenceStatusesRequest, TALMEX_PresenceStatusesRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PresenceStatusesResponse, TALMEX_PresenceStatusesResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(AttachmentFileInfoRequest, TALMEX_AttachmentFileInfoRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentFileInfoResponse, TALMEX_AttachmentFileInfoResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(UpdateAttachmentStateRequest, TALMEX_UpdateAttachmentStateRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UpdateAttachmentStateResponse, TALMEX_UpdateAttachmentStateResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetAttachmentFileChecksumRequest, TALMEX_SetAttachmentFileChecksumRequest_MEMBERS, IsNullLabel)
TALMEX_DEFINE_MESSAGE(SetAttachmentFileChecksumResponse, TALMEX_SetAttachmentFileChecksumResponse_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kSearchPicturePresenceFamily[] = {
    messageClassInfo<SearchUserRequest>(),
    messageClassInfo<SearchUserResponse>(),
    messageClassInfo<SetUserPictureRequest>(),
    messageClassInfo<SetUserPictureResponse>(),
    messageClassInfo<PresenceStatusesRequest>(),
    messageClassInfo<PresenceStatusesResponse>(),
    messageClassInfo<AttachmentFileInfoRequest>(),
    messageClassInfo<AttachmentFileInfoResponse>(),
    messageClassInfo<UpdateAttachmentStateRequest>(),
    messageClassInfo<UpdateAttachmentStateResponse>(),
    messageClassInfo<SetAttachmentFileChecksumRequest>(),
    messageClassInfo<SetAttachmentFileChecksumResponse>(),
};
} // namespace

// Returns a view over the namespace-scope array, which lives for the whole program, so callers may
// keep the span.
std::span<const MessageClassInfo> searchPicturePresenceMessageFamily()
{
    return kSearchPicturePresenceFamily;
}

} // namespace client_server_protocol
