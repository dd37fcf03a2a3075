#pragma once

// Remote control grants, scalable and screen-sharing video frames, key frame
// requests, user thumbnails, ending and accepting calls, and the per-device
// VoIP push token and push encryption key of a user session.

#include "message_table/MessageTable.h"

#include "sets/FlatSet.h"
#include "video/SvcVideoFrame.h"

#include <QMap>

namespace client_server_protocol {

using UserThumbnailMap = QMap<qint64, QByteArray>;

// The users allowed to control the screen shared in a room.
#define TALMEX_SetRemoteControlEnabledRequest_MEMBERS(M)                                                       \
    M(qint64, roomId, wire::Int64, -1, Required, -1, "m_roomId")                                               \
    M(FlatSet<qint64>, enabledUserIds, wire::FlatSetInt64, {}, Required, {}, "m_enabledUserIds")
TALMEX_REQUEST_CLASS(SetRemoteControlEnabledRequest, TALMEX_SetRemoteControlEnabledRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetRemoteControlEnabledResponse, TALMEX_NO_MEMBERS)

#define TALMEX_TransmitSvcVideoFrameRequest_MEMBERS(M)                                                         \
    M(SvcVideoFrame, svcVideoFrame, SvcVideoFrameBytes, {}, Required, {}, "m_svcVideoFrame.toString()")
TALMEX_REQUEST_CLASS(TransmitSvcVideoFrameRequest, TALMEX_TransmitSvcVideoFrameRequest_MEMBERS)

// The server's time (UTC ms) when it took the frame.
#define TALMEX_TransmitSvcVideoFrameResponse_MEMBERS(M)                                                        \
    M(qint64, serverUtcTimestampInMillis, wire::Int64, 0, Required, 0, "m_serverUtcTimestampInMillis")
TALMEX_RESPONSE_CLASS(TransmitSvcVideoFrameResponse, TALMEX_TransmitSvcVideoFrameResponse_MEMBERS)

#define TALMEX_SvcVideoFrameEvent_MEMBERS(M)                                                                   \
    M(qint64, svcVideoFrameEventId, wire::Int64, 0, Required, 0, "m_svcVideoFrameEventId")                     \
    M(qint64, senderUserId, wire::Int64, 0, Required, 0, "m_senderUserId")                                     \
    M(SvcVideoFrame, svcVideoFrame, SvcVideoFrameBytes, {}, Required, {}, "m_svcVideoFrame.toString()")
TALMEX_EVENT_CLASS(SvcVideoFrameEvent, TALMEX_SvcVideoFrameEvent_MEMBERS)

// A count, then (user id, image bytes) per entry in ascending user id.
#define TALMEX_UserThumbnailsResponse_MEMBERS(M)                                                               \
    M(UserThumbnailMap, userThumbnails, CountedThumbnails, {}, Required, {}, nullptr)
TALMEX_RESPONSE_CLASS(UserThumbnailsResponse, TALMEX_UserThumbnailsResponse_MEMBERS)

#define TALMEX_EndCallRequest_MEMBERS(M) M(QByteArray, callId, wire::ByteArray, {}, Required, {}, "m_callId")
TALMEX_REQUEST_CLASS(EndCallRequest, TALMEX_EndCallRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(EndCallResponse, TALMEX_NO_MEMBERS)
TALMEX_REQUEST_CLASS(AcceptCallRequest, TALMEX_EndCallRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(AcceptCallResponse, TALMEX_NO_MEMBERS)

// The token is a device key: the debug text shows only its length.
#define TALMEX_SetVoIPDeviceTokenRequest_MEMBERS(M)                                                            \
    M(QString, voIPDeviceToken, wire::String, {}, Required, {}, "m_voIPDeviceToken.length()")
TALMEX_REQUEST_CLASS(SetVoIPDeviceTokenRequest, TALMEX_SetVoIPDeviceTokenRequest_MEMBERS,
    // Secrets, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {1};)
TALMEX_RESPONSE_CLASS(SetVoIPDeviceTokenResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetPushNotificationEncryptionKeyRequest_MEMBERS(M)                                              \
    M(QByteArray, encryptionKey, wire::ByteArray, {}, Required, {}, "m_encryptionKey.size()")
TALMEX_REQUEST_CLASS(SetPushNotificationEncryptionKeyRequest, TALMEX_SetPushNotificationEncryptionKeyRequest_MEMBERS,
    // Secrets, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {1};)
TALMEX_RESPONSE_CLASS(SetPushNotificationEncryptionKeyResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SendScreenVideoFrameRequest_MEMBERS(M)                                                          \
    M(qint64, roomId, wire::Int64, -1, Required, -1, "m_roomId")                                               \
    M(QByteArray, screenVideoFrameData, wire::ByteArray, {}, Required, {}, "m_screenVideoFrameData.length()")
TALMEX_REQUEST_CLASS(SendScreenVideoFrameRequest, TALMEX_SendScreenVideoFrameRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SendScreenVideoFrameResponse, TALMEX_NO_MEMBERS)

#define TALMEX_ScreenVideoFrameEvent_MEMBERS(M)                                                                \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, screenPublisherUserId, wire::Int64, 0, Required, 0, "m_screenPublisherUserId")                   \
    M(QByteArray, screenVideoFrameData, wire::ByteArray, {}, Required, {}, "m_screenVideoFrameData.length()")
TALMEX_EVENT_CLASS(ScreenVideoFrameEvent, TALMEX_ScreenVideoFrameEvent_MEMBERS)

#define TALMEX_KeyFrameForScreenSharingRequiredRequest_MEMBERS(M)                                              \
    M(qint64, roomId, wire::Int64, -1, Required, -1, "m_roomId")                                               \
    M(qint64, screenPublisherUserId, wire::Int64, -1, Required, -1, "m_screenPublisherUserId")
TALMEX_REQUEST_CLASS(KeyFrameForScreenSharingRequiredRequest, TALMEX_KeyFrameForScreenSharingRequiredRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(KeyFrameForScreenSharingRequiredResponse, TALMEX_NO_MEMBERS)

#define TALMEX_KeyFrameForScreenSharingRequiredEvent_MEMBERS(M)                                                \
    M(qint64, roomId, wire::Int64, -1, Required, -1, "m_roomId")
TALMEX_EVENT_CLASS(KeyFrameForScreenSharingRequiredEvent, TALMEX_KeyFrameForScreenSharingRequiredEvent_MEMBERS)

} // namespace client_server_protocol
