/*
 * Defines the test e-mail, room text message and video frame message classes and their family
 * table. It also gives the text forms and the byte form of the helper types named in their member
 * lists. Frames, text message sets and attachment sets travel through wire::Serialized over their
 * serialisers. The comment counts use a local adapter over commentCountsToByteArray and
 * commentCountsFromByteArray, which encode a separate ArgList as the bytes of one value.
 */
#include "messages/VideoFrameAndTestEmailMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/TextMessageSerializer.h"
#include "impl/VideoFrameSerializers.h"

namespace client_server_protocol {

// Frame bytes the serialiser refuses fail the message with "Wrong args:".
using VideoFrameWire = wire::Serialized<client_server_protocol_impl::VideoFrameSerializer, TalmexVideoFrame>;
using TextMessageSetWire = wire::Serialized<TextMessageSerializer, TextMessageSet>;
using AttachmentSetWire = wire::Serialized<AttachmentSerializer, AttachmentSet>;

QString RoomAttachmentSet::toString() const
{
    return QStringLiteral("AttachmentSet[size=%1]").arg(size());
}

QString CommentCountByMessageId::toString() const
{
    QStringList entries;
    for (auto it = cbegin(); it != cend(); ++it)
        entries.append(QStringLiteral("%1:%2").arg(it.key()).arg(it.value()));
    // QMap iterates by ascending key, so {7:0, 3:2} prints as "{3:2,7:0}", and an empty map prints
    // as "{}".
    return QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
}

QByteArray commentCountsToByteArray(const CommentCountByMessageId& counts)
{
    ArgList list;
    // The count comes first so the reader knows how many pairs follow: {3:2, 7:0} becomes [2, 3,
    // 2, 7, 0].
    list.append(qint32(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        list.append(it.key());
        list.append(it.value());
    }
    return list.toByteArray();
}

bool commentCountsFromByteArray(const QByteArray& bytes, CommentCountByMessageId* out)
{
    ArgList list;
    if (!ArgList::fromByteArray(bytes, &list))
        return false;
    qint32 count = 0;
    // A negative count is refused; a count of zero gives an empty map and reads nothing more.
    if (!list.getInt32(0, &count) || count < 0)
        return false;
    // The pairs are filled into a local map, so *out is written only after every pair has read.
    CommentCountByMessageId counts;
    for (qint64 i = 0; i < count; ++i) {
        qint64 messageId = 0;
        qint32 commentCount = 0;
        // Pair i sits at 1 + 2i and 2 + 2i, so for i = 1 that is indexes 3 and 4. A short list or
        // a mistyped value refuses the whole form, and values past the last pair are ignored.
        if (!list.getInt64(1 + 2 * i, &messageId) || !list.getInt32(2 + 2 * i, &commentCount))
            return false;
        // A repeated id keeps its last count, so the map can end up smaller than the count that
        // was read.
        counts.insert(messageId, commentCount);
    }
    *out = counts;
    return true;
}

namespace {
// The comment counts as one ByteArray; a refused form fails the message.
struct CommentCountSerializer {
    static QByteArray toByteArray(const CommentCountByMessageId& counts) { return commentCountsToByteArray(counts); }
    static bool fromByteArray(const QByteArray& bytes, CommentCountByMessageId* out)
    {
        return commentCountsFromByteArray(bytes, out);
    }
};
} // namespace
using CommentCountWire = wire::Serialized<CommentCountSerializer, CommentCountByMessageId>;

TALMEX_DEFINE_MESSAGE(SendTestEmailRequest, TALMEX_SendTestEmailRequest_MEMBERS, NoNullEntry)
TALMEX_DEFINE_MESSAGE(SendTestEmailResponse, TALMEX_SendTestEmailResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(TextMessagesInRoomResponse, TALMEX_TextMessagesInRoomResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(TransmitVideoFrameRequest, TALMEX_TransmitVideoFrameRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TransmitVideoFrameResponse, TALMEX_NO_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(VideoFrameEvent, TALMEX_VideoFrameEvent_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kVideoFrameAndTestEmailFamily[] = {
    messageClassInfo<SendTestEmailRequest>(),
    messageClassInfo<SendTestEmailResponse>(),
    messageClassInfo<TextMessagesInRoomResponse>(),
    messageClassInfo<TransmitVideoFrameRequest>(),
    messageClassInfo<TransmitVideoFrameResponse>(),
    messageClassInfo<VideoFrameEvent>(),
};
} // namespace

std::span<const MessageClassInfo> videoFrameAndTestEmailMessageFamily()
{
    return kVideoFrameAndTestEmailFamily;
}

} // namespace client_server_protocol
