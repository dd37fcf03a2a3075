/*
 * Generates the text-message paging classes and supplies the wire codecs their member lists name.
 * These are a writer that cuts the message list at TextMessagesResponse::TextMessagesCap, an
 * uncapped variant and an attachment codec; both list codecs are followed by an empty value. The
 * five classes are collected in a static array returned by textMessagePagingMessageFamily.
 */
#include "messages/TextMessagePagingMessages.h"

#include "impl/TextMessageSerializer.h"
#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "messages/SyncMessageCodecs.h"

namespace client_server_protocol {

namespace {

// The text message list of a page, cut at the response's byte cap.
struct CappedTextMessageList {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const TextMessageSet& value)
    {
        int serializedCount = 0;
        // The serializer reports through serializedCount how many messages fit under the cap. With
        // 10 messages of which 8 fit, the warning below reports 2.
        args.append(TextMessageSerializer::toByteArray(value.textMessages(), TextMessagesResponse::TextMessagesCap,
                                                       &serializedCount));
        if (serializedCount < value.size())
            qWarning() << (value.size() - serializedCount) << "TextMessages were not serialized due to buffer overflow.";
    }
    // Reading applies no cap: whatever the sender wrote is deserialized in full.
    static bool read(const ArgList& args, qint64 index, TextMessageSet* value, ReadFailure* failure)
    {
        return wire::Serialized<TextMessageSerializer, TextMessageSet>::read(args, index, value, failure);
    }
};

using CappedTextMessageListWire = wire::FollowedByEmptyBytes<CappedTextMessageList>;

// Every message, without a cap, then the unused empty value; the reader
// skips that value but the list must still hold the one after it.
using UncappedTextMessageListWire = wire::FollowedByEmptyBytes<wire::Serialized<TextMessageSerializer, TextMessageSet>>;
using PagingAttachmentSetWire = sync_wire::SerializedBase<AttachmentSerializer, AttachmentSet, MessageAttachmentSet>;

} // namespace

// The two responses pass NoErrorSlot and the pages request passes IsNullLabel; the rest pass
// NoFlags.
TALMEX_DEFINE_MESSAGE(TextMessagePagesRequest, TALMEX_TextMessagePagesRequest_MEMBERS, IsNullLabel)
TALMEX_DEFINE_MESSAGE(LatestTextMessagesInRoomRequest, TALMEX_LatestTextMessagesInRoomRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(LatestTextMessagesInRoomResponse, TALMEX_LatestTextMessagesInRoomResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(TextMessagesRequest, TALMEX_TextMessagesRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TextMessagesResponse, TALMEX_TextMessagesResponse_MEMBERS, NoErrorSlot)

namespace {
const MessageClassInfo kTextMessagePagingFamily[] = {
    messageClassInfo<TextMessagePagesRequest>(),
    messageClassInfo<LatestTextMessagesInRoomRequest>(),
    messageClassInfo<LatestTextMessagesInRoomResponse>(),
    messageClassInfo<TextMessagesRequest>(),
    messageClassInfo<TextMessagesResponse>(),
};
} // namespace

std::span<const MessageClassInfo> textMessagePagingMessageFamily()
{
    return kTextMessagePagingFamily;
}

} // namespace client_server_protocol
