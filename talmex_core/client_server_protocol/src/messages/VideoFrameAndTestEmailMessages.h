#pragma once

// Test e-mail, text-messages-in-room and plain video frame messages.

#include "message_table/MessageTable.h"

#include "video/TalmexVideoFrame.h"

namespace client_server_protocol {

// A frame a client transmits for relay; never compressed.
#define TALMEX_TransmitVideoFrameRequest_MEMBERS(M) \
    M(TalmexVideoFrame, videoFrame, VideoFrameWire, {}, Required, {}, "m_videoFrame.toString()")
TALMEX_REQUEST_CLASS(TransmitVideoFrameRequest, TALMEX_TransmitVideoFrameRequest_MEMBERS)

// The frame relayed to another participant; never compressed.
#define TALMEX_VideoFrameEvent_MEMBERS(M)                               \
    M(qint64, senderUserId, wire::Int64, 0, Required, 0, "m_senderUserId") \
    M(TalmexVideoFrame, videoFrame, VideoFrameWire, {}, Required, {}, "m_videoFrame.toString()")
TALMEX_EVENT_CLASS(VideoFrameEvent, TALMEX_VideoFrameEvent_MEMBERS)

} // namespace client_server_protocol
