#include "messages/VideoFrameAndTestEmailMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/VideoFrameSerializers.h"

namespace client_server_protocol {

// Frame bytes the serialiser refuses fail the message with "Wrong args:".
using VideoFrameWire = wire::Serialized<client_server_protocol_impl::VideoFrameSerializer, TalmexVideoFrame>;

TALMEX_DEFINE_MESSAGE(TransmitVideoFrameRequest, TALMEX_TransmitVideoFrameRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(VideoFrameEvent, TALMEX_VideoFrameEvent_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kVideoFrameAndTestEmailFamily[] = {
    messageClassInfo<TransmitVideoFrameRequest>(),
    messageClassInfo<VideoFrameEvent>(),
};
} // namespace

std::span<const MessageClassInfo> videoFrameAndTestEmailMessageFamily()
{
    return kVideoFrameAndTestEmailFamily;
}

} // namespace client_server_protocol
