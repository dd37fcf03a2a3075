/*
 * Defines the remote control, video frame, call and push-token message classes declared in the
 * header, and gathers all twenty into the table that remoteControlVideoAndCallMessageFamily
 * returns as a span. Scalable video frames travel through SvcVideoFrameSerializer wrapped in
 * wire::Serialized. The thumbnail map goes through CountedThumbnails, which writes a count and
 * then alternating ids and images. Two classes are defined without generated text and get the
 * hand-written toString methods below.
 */
#include "messages/RemoteControlVideoAndCallMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"
#include "impl/VideoFrameSerializers.h"

#include <QStringList>

namespace client_server_protocol {

using SvcVideoFrameBytes = wire::Serialized<client_server_protocol_impl::SvcVideoFrameSerializer, SvcVideoFrame>;

// The thumbnails: an Int32 count, then per entry an Int64 user id and a
// ByteArray image. A count of zero or below gives no entries; a missing or
// mistyped counted value fails the message; a repeated id keeps the later
// image.
struct CountedThumbnails {
    static constexpr int kWidth = 1;
    // Entries go out in QMap order, which is ascending user id, after the map size cast to qint32.
    static void write(ArgList& args, const UserThumbnailMap& value)
    {
        args.append(qint32(value.size()));
        for (auto it = value.cbegin(); it != value.cend(); ++it) {
            args.append(it.key());
            args.append(it.value());
        }
    }
    static bool read(const ArgList& args, qint64 index, UserThumbnailMap* value, ReadFailure* failure)
    {
        // The count sits at index, and entry i sits at index + 1 + 2i and index + 2 + 2i: with
        // index 5 and a count of 2, ids are read at 6 and 8 and images at 7 and 9.
        qint32 count = 0;
        if (!wire::Int32::read(args, index, &count, failure))
            return false;
        UserThumbnailMap thumbnails;
        for (qint64 i = 0; i < count; ++i) {
            qint64 userId = 0;
            QByteArray image;
            // If either read fails, the whole read returns false at once, and failure has been
            // passed through to that read.
            if (!wire::Int64::read(args, index + 1 + 2 * i, &userId, failure)
                || !wire::ByteArray::read(args, index + 2 + 2 * i, &image, failure))
                return false;
            thumbnails.insert(userId, image);
        }
        *value = thumbnails;
        // Reaching here means every counted entry was read; *value is replaced only just above, so
        // an earlier failure leaves it untouched.
        return true;
    }
};

// The two WITHOUT_TEXT definitions are the classes whose toString is written out below.
// AcceptCallRequest reuses the EndCallRequest member list, so both carry one callId and change
// together.
TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(SetRemoteControlEnabledRequest, TALMEX_SetRemoteControlEnabledRequest_MEMBERS,
                                   IsNullLabel)
TALMEX_DEFINE_MESSAGE(SetRemoteControlEnabledResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TransmitSvcVideoFrameRequest, TALMEX_TransmitSvcVideoFrameRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(TransmitSvcVideoFrameResponse, TALMEX_TransmitSvcVideoFrameResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(SvcVideoFrameEvent, TALMEX_SvcVideoFrameEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE_WITHOUT_TEXT(UserThumbnailsResponse, TALMEX_UserThumbnailsResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(EndCallRequest, TALMEX_EndCallRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(EndCallResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AcceptCallRequest, TALMEX_EndCallRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(AcceptCallResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetVoIPDeviceTokenRequest, TALMEX_SetVoIPDeviceTokenRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetVoIPDeviceTokenResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SetPushNotificationEncryptionKeyRequest, TALMEX_SetPushNotificationEncryptionKeyRequest_MEMBERS,
                      NoFlags)
TALMEX_DEFINE_MESSAGE(SetPushNotificationEncryptionKeyResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SendScreenVideoFrameRequest, TALMEX_SendScreenVideoFrameRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(SendScreenVideoFrameResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ScreenVideoFrameEvent, TALMEX_ScreenVideoFrameEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(KeyFrameForScreenSharingRequiredRequest, TALMEX_KeyFrameForScreenSharingRequiredRequest_MEMBERS,
                      NoFlags)
TALMEX_DEFINE_MESSAGE(KeyFrameForScreenSharingRequiredResponse, TALMEX_NO_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(KeyFrameForScreenSharingRequiredEvent, TALMEX_KeyFrameForScreenSharingRequiredEvent_MEMBERS,
                      IsNullLabel)

// Always shows "isNull()"; the ids print in brackets.
QString SetRemoteControlEnabledRequest::toString() const
{
    // The builder starts from the short class name alone, and isNull() and requestId() are added
    // as ordinary fields, so they print even for a null message.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::SetRemoteControlEnabledRequest::toString")));
    builder.add(QStringLiteral("isNull()"), isNull());
    builder.add(QStringLiteral("requestId()"), requestId());
    builder.add(QStringLiteral("m_roomId"), m_roomId);
    QStringList ids;
    for (const qint64 id : m_enabledUserIds.values())
        ids.append(QString::number(id));
    // The ids are joined with commas inside brackets, in the order values() returns them: ids 4
    // and 9 print as [4,9], and an empty set prints as [].
    builder.add(QStringLiteral("m_enabledUserIds"), QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']'));
    return builder.toString();
}

// A null message prints only the class name followed by [Null]. Otherwise the Response text comes
// first, and the thumbnails show as a count, never as image bytes.
QString UserThumbnailsResponse::toString() const
{
    const QString className = StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("client_server_protocol::UserThumbnailsResponse::toString"));
    if (isNull())
        return className + QStringLiteral("[Null]");
    ToStringBuilder builder(className, Response::toString());
    builder.add(QStringLiteral("m_userThumbnails.count()"), qint64(m_userThumbnails.count()));
    return builder.toString();
}

namespace {
// Twenty entries, mostly each request followed by its response and then any event;
// UserThumbnailsResponse stands here without a request.
const MessageClassInfo kRemoteControlVideoAndCallFamily[] = {
    messageClassInfo<SetRemoteControlEnabledRequest>(),
    messageClassInfo<SetRemoteControlEnabledResponse>(),
    messageClassInfo<TransmitSvcVideoFrameRequest>(),
    messageClassInfo<TransmitSvcVideoFrameResponse>(),
    messageClassInfo<SvcVideoFrameEvent>(),
    messageClassInfo<UserThumbnailsResponse>(),
    messageClassInfo<EndCallRequest>(),
    messageClassInfo<EndCallResponse>(),
    messageClassInfo<AcceptCallRequest>(),
    messageClassInfo<AcceptCallResponse>(),
    messageClassInfo<SetVoIPDeviceTokenRequest>(),
    messageClassInfo<SetVoIPDeviceTokenResponse>(),
    messageClassInfo<SetPushNotificationEncryptionKeyRequest>(),
    messageClassInfo<SetPushNotificationEncryptionKeyResponse>(),
    messageClassInfo<SendScreenVideoFrameRequest>(),
    messageClassInfo<SendScreenVideoFrameResponse>(),
    messageClassInfo<ScreenVideoFrameEvent>(),
    messageClassInfo<KeyFrameForScreenSharingRequiredRequest>(),
    messageClassInfo<KeyFrameForScreenSharingRequiredResponse>(),
    messageClassInfo<KeyFrameForScreenSharingRequiredEvent>(),
};
} // namespace

std::span<const MessageClassInfo> remoteControlVideoAndCallMessageFamily()
{
    // Static storage keeps the span valid for the whole run.
    return kRemoteControlVideoAndCallFamily;
}

} // namespace client_server_protocol
