#pragma once

// Log-in, log-out, text-message and attachment requests, with the bare
// responses of log-out, read-marking and deletion.

#include "message_table/MessageTable.h"

#include "session/ClientType.h"
#include "sets/FlatSet.h"
#include "text_message/TextMarkupType.h"
#include "text_message/TextMessageType.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace client_server_protocol {

// The client type and device token come only in lists of five or more values,
// the certificate flag only in lists of six or more (older clients send
// three). The password is never printed, the device token only as its length.
#define TALMEX_LoginRequest_MEMBERS(M)                                                                         \
    M(QString, userName, wire::String, {}, Required, {}, "m_userName")                                         \
    M(QString, password, wire::String, {}, Required, {}, nullptr)                                              \
    M(ClientType, clientType, wire::Enum8<ClientType>, ClientType::Unknown, AtLeast(5), ClientType::Unknown,   \
      "m_clientType.name()")                                                                                   \
    M(QString, clientDeviceToken, wire::String, {}, AtLeast(5), {}, "m_clientDeviceToken.length()")            \
    M(bool, isClientSignedByProductionCertificate, wire::Bool, false, AtLeast(6), true,                        \
      "m_isClientSignedByProductionCertificate")
TALMEX_REQUEST_CLASS(LoginRequest, TALMEX_LoginRequest_MEMBERS,
    // The password and the device token, hidden in the record of a list that
    // does not read.
    static constexpr qint64 kSecretValueIndexes[] = {2, 4};)

#define TALMEX_LogoutRequest_MEMBERS TALMEX_NO_MEMBERS
TALMEX_REQUEST_CLASS(LogoutRequest, TALMEX_LogoutRequest_MEMBERS)

#define TALMEX_LogoutResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(LogoutResponse, TALMEX_LogoutResponse_MEMBERS)

// m_properties is the byte form of the message's properties, decoded by the
// creation handler.
#define TALMEX_CreateTextMessageRequest_MEMBERS(M)                                                             \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, parentTextMessageId, wire::Int64, 0, Required, 0, "m_parentTextMessageId")                       \
    M(TextMessageType, textMessageType, wire::Enum16<TextMessageType>, TextMessageType::Regular, Required,     \
      TextMessageType::Regular, "m_textMessageType.name()")                                                    \
    M(TextMarkupType, textMarkupType, wire::Enum8<TextMarkupType>, TextMarkupType::TextPlain, Required,        \
      TextMarkupType::TextPlain, "m_textMarkupType.name()")                                                    \
    M(QString, text, wire::String, {}, Required, {}, "m_text")                                                 \
    M(QByteArray, properties, wire::ByteArray, {}, Required, {}, "m_properties.length()")
TALMEX_REQUEST_CLASS(CreateTextMessageRequest, TALMEX_CreateTextMessageRequest_MEMBERS)

#define TALMEX_ServerHealthRequest_MEMBERS TALMEX_NO_MEMBERS
TALMEX_REQUEST_CLASS(ServerHealthRequest, TALMEX_ServerHealthRequest_MEMBERS)

// The checksum of the chart the client holds; an equal chart is not sent again.
#define TALMEX_UsersToRoomsChartRequest_MEMBERS(M) \
    M(QByteArray, slaveChartChecksum, wire::ByteArray, {}, Required, {}, "m_slaveChartChecksum")
TALMEX_REQUEST_CLASS(UsersToRoomsChartRequest, TALMEX_UsersToRoomsChartRequest_MEMBERS)

// A page of a room's (or a comment thread's) messages next to a boundary
// message. Written as six values; read from six values or from the older
// five (no parent id, which is then 0), told apart by the value at index 3.
#define TALMEX_TextMessagesInRoomRequest_MEMBERS(M)                                                            \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, parentTextMessageId, wire::Int64, 0, Required, 0, "m_parentTextMessageId")                       \
    M(qint64, boundaryTextMessageId, wire::Int64, 0, Required, 0, "m_boundaryTextMessageId")                   \
    M(qint32, maxTextMessagesLimit, wire::Int32, 0, Required, 0, "m_maxTextMessagesLimit")                     \
    M(Direction, direction, TextMessagesInRoomDirectionWire, Previous, Required, Previous, "m_direction")
TALMEX_REQUEST_CLASS(TextMessagesInRoomRequest, TALMEX_TextMessagesInRoomRequest_MEMBERS,
    // Which side of the boundary message; travels as a Bool (true = Next).
    enum Direction : qint32 {
        Previous = 0,
        Next = 1,
    };)

// Timestamps, when given, pair with the ids one to one.
#define TALMEX_SetTextMessagesReadTimestampsRequest_MEMBERS(M)                                                 \
    M(QList<qint64>, textMessageIds, wire::Int64List, {}, Required, {}, "m_textMessageIds.size()")             \
    M(QList<qint64>, readTimestamps, wire::Int64List, {}, AtLeast(3), {}, "m_readTimestamps.size()")
TALMEX_REQUEST_CLASS(SetTextMessagesReadTimestampsRequest, TALMEX_SetTextMessagesReadTimestampsRequest_MEMBERS,
    static bool checkRead(SetTextMessagesReadTimestampsRequest& message);)

#define TALMEX_SetTextMessagesReadTimestampsResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetTextMessagesReadTimestampsResponse, TALMEX_SetTextMessagesReadTimestampsResponse_MEMBERS)

#define TALMEX_DeleteTextMessageRequest_MEMBERS(M) \
    M(qint64, textMessageId, wire::Int64, 0, Required, 0, "m_textMessageId")
TALMEX_REQUEST_CLASS(DeleteTextMessageRequest, TALMEX_DeleteTextMessageRequest_MEMBERS)

#define TALMEX_DeleteTextMessageResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(DeleteTextMessageResponse, TALMEX_DeleteTextMessageResponse_MEMBERS)

// The ids travel as one byte array of 8-byte little-endian integers.
#define TALMEX_AttachmentsRequest_MEMBERS(M) \
    M(FlatSet<qint64>, attachmentIds, AttachmentIdBytesWire, {}, Required, {}, "m_attachmentIds.size()")
TALMEX_REQUEST_CLASS(AttachmentsRequest, TALMEX_AttachmentsRequest_MEMBERS)

#define TALMEX_UserThumbnailsRequest_MEMBERS(M) \
    M(FlatSet<qint64>, userIds, wire::FlatSetInt64, {}, Required, {}, "m_userIds.size()")
TALMEX_REQUEST_CLASS(UserThumbnailsRequest, TALMEX_UserThumbnailsRequest_MEMBERS)

// Printed with the text message id before the room id.
#define TALMEX_CreateAttachmentRequest_MEMBERS(M)                                                              \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, textMessageId, wire::Int64, 0, Required, 0, "m_textMessageId")                                   \
    M(QString, fileName, wire::String, {}, Required, {}, "m_fileName")                                         \
    M(qint64, fileSize, wire::Int64, 0, Required, 0, "m_fileSize")
TALMEX_REQUEST_CLASS(CreateAttachmentRequest, TALMEX_CreateAttachmentRequest_MEMBERS)

} // namespace client_server_protocol
