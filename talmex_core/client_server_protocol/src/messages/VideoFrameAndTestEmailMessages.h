#pragma once

// Test e-mail, text-messages-in-room and plain video frame messages.

#include "message_table/MessageTable.h"

#include "attachment/AttachmentSet.h"
#include "text_message/TextMessageSet.h"
#include "video/TalmexVideoFrame.h"

#include <QMap>

namespace client_server_protocol {

// Comment count per text message id.
class CommentCountByMessageId : public QMap<qint64, qint32> {
public:
    using QMap::QMap;
    // "{id:count,...}", ascending by id.
    QString toString() const;
};

// The attachments of a room's messages; its debug text gives the count.
class RoomAttachmentSet : public AttachmentSet {
public:
    RoomAttachmentSet() = default;
    RoomAttachmentSet(const AttachmentSet& attachments) : AttachmentSet(attachments) {}
    QString toString() const;
};

// Asks the server to send a test mail through its SMTP client.
#define TALMEX_SendTestEmailRequest_MEMBERS(M) \
    M(QString, recipientEmailAddress, wire::String, {}, Required, {}, "m_recipientEmailAddress")
TALMEX_REQUEST_CLASS(SendTestEmailRequest, TALMEX_SendTestEmailRequest_MEMBERS)

// Empty error text: the test mail went out.
#define TALMEX_SendTestEmailResponse_MEMBERS(M) \
    M(QString, errorText, wire::String, {}, Required, {}, "m_errorText")
TALMEX_RESPONSE_CLASS(SendTestEmailResponse, TALMEX_SendTestEmailResponse_MEMBERS)

// The messages, attachments and comment counts of one room or thread.
#define TALMEX_TextMessagesInRoomResponse_MEMBERS(M)                                                       \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                             \
    M(qint64, parentMessageId, wire::Int64, 0, Required, 0, "m_parentMessageId")                           \
    M(TextMessageSet, textMessages, TextMessageSetWire, {}, Required, {}, "m_textMessages.size()")          \
    M(RoomAttachmentSet, attachments, AttachmentSetWire, {}, Required, {}, "m_attachments.size()")             \
    M(CommentCountByMessageId, commentCountByMessageId, CommentCountWire, {}, Required, {},                \
      "m_commentCountByMessageId.size()")
TALMEX_RESPONSE_CLASS(TextMessagesInRoomResponse, TALMEX_TextMessagesInRoomResponse_MEMBERS)

// A frame a client transmits for relay; never compressed.
#define TALMEX_TransmitVideoFrameRequest_MEMBERS(M) \
    M(TalmexVideoFrame, videoFrame, VideoFrameWire, {}, Required, {}, "m_videoFrame.toString()")
TALMEX_REQUEST_CLASS(TransmitVideoFrameRequest, TALMEX_TransmitVideoFrameRequest_MEMBERS)

// The acknowledgement of a transmitted frame: the request id alone.
TALMEX_RESPONSE_CLASS(TransmitVideoFrameResponse, TALMEX_NO_MEMBERS)

// The frame relayed to another participant; never compressed.
#define TALMEX_VideoFrameEvent_MEMBERS(M)                               \
    M(qint64, senderUserId, wire::Int64, 0, Required, 0, "m_senderUserId") \
    M(TalmexVideoFrame, videoFrame, VideoFrameWire, {}, Required, {}, "m_videoFrame.toString()")
TALMEX_EVENT_CLASS(VideoFrameEvent, TALMEX_VideoFrameEvent_MEMBERS)

// The comment-count byte form: the bytes of a value list [N, id, count, ...],
// ascending by id. Returns false for bytes that are not such a list.
bool commentCountsFromByteArray(const QByteArray& bytes, CommentCountByMessageId* out);
QByteArray commentCountsToByteArray(const CommentCountByMessageId& counts);

} // namespace client_server_protocol
