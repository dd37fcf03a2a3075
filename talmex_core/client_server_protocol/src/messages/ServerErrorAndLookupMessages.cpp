/*
 * Defines the server error event and the checksum, page and by-id lookup requests, and lists their
 * eleven classes in one family table returned as a span. The table holds only requests and the one
 * event; no response classes belong to this family.
 */
#include "messages/ServerErrorAndLookupMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "messages/SyncMessageCodecs.h"

namespace client_server_protocol {

// Each class is paired with the row list its header declared. TextMessageSummaryChecksumsRequest
// is the one defined here with IsNullLabel.
TALMEX_DEFINE_MESSAGE(ServerErrorEvent, TALMEX_ServerErrorEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserIntercomSummariesRequest, TALMEX_UserIntercomSummariesRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserPicturesChecksumRequest, TALMEX_UserPicturesChecksumRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UserPictureRequest, TALMEX_UserPictureRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TextMessageSummaryChecksumsRequest, TALMEX_TextMessageSummaryChecksumsRequest_MEMBERS, IsNullLabel)
TALMEX_DEFINE_MESSAGE(TextMessageIdToLastModifiedRequest, TALMEX_TextMessageIdToLastModifiedRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentSummaryChecksumsRequest, TALMEX_AttachmentSummaryChecksumsRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentPagesRequest, TALMEX_AttachmentPagesRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AttachmentIdToLastModifiedRequest, TALMEX_AttachmentIdToLastModifiedRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UsersByUserIdsRequest, TALMEX_UsersByUserIdsRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(RoomsByRoomIdsRequest, TALMEX_RoomsByRoomIdsRequest_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kServerErrorAndLookupFamily[] = {
    messageClassInfo<ServerErrorEvent>(),
    messageClassInfo<UserIntercomSummariesRequest>(),
    messageClassInfo<UserPicturesChecksumRequest>(),
    messageClassInfo<UserPictureRequest>(),
    messageClassInfo<TextMessageSummaryChecksumsRequest>(),
    messageClassInfo<TextMessageIdToLastModifiedRequest>(),
    messageClassInfo<AttachmentSummaryChecksumsRequest>(),
    messageClassInfo<AttachmentPagesRequest>(),
    messageClassInfo<AttachmentIdToLastModifiedRequest>(),
    messageClassInfo<UsersByUserIdsRequest>(),
    messageClassInfo<RoomsByRoomIdsRequest>(),
};
} // namespace

// Returns a view over the static array, valid for the program's lifetime; ServerErrorEvent comes
// first in it.
std::span<const MessageClassInfo> serverErrorAndLookupMessageFamily()
{
    return kServerErrorAndLookupFamily;
}

} // namespace client_server_protocol
