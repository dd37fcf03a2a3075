/*
 * Builds APNs requests for the three push records and logs failed replies. Text messages and
 * nudges share one payload builder driven by a fixed table of texts for each kind, while incoming
 * calls get their own VoIP payload. Each path ends in sendRequest, which checks the device token,
 * picks the production or sandbox base from the record's signing flag, sets the bearer and apns
 * headers, and hands the request to the base class's post. Replies come back through
 * onNetworkReplyFinished, which stays silent on success.
 */
#include "push_notification_sender_impl/ApnsClient.h"

#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "push_notification_sender_impl/PushNetworkUtil.h"
#include "push_notification_sender_impl/PushTokenManager.h"

#include <QDebug>
#include <QHttp2Configuration>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <algorithm>

namespace push_notification_sender_impl {

namespace {

// The fixed texts of the two alert kinds.
struct ApnsAlertKind {
    const char* logText;
    // The visible alert text, which is fixed for each kind and never carries the message itself.
    const char* alertBody;
    const char* sound;
    const char* category;
    // Only text messages carry a badge count; for nudges the badge key is left out.
    bool hasBadge;
};

constexpr ApnsAlertKind kApnsTextMessageAlert{"Sending push notification for iOS device...", "You have a new message",
                                              "default", "message", true};
constexpr ApnsAlertKind kApnsNudgeAlert{"Sending nudge push notification for iOS device...", "Someone is calling you",
                                        "nudge.wav", "nudge", false};

// The alert payload; with a key its content is added encrypted. False when
// the key cannot encrypt.
template<typename Record>
bool buildApnsAlertPayload(const ApnsAlertKind& kind, const Record& record, qint32 badge, QJsonObject* payload)
{
    // The aps dictionary is the same with or without a key; mutable-content 1 lets the client
    // change the alert before it is shown.
    QJsonObject aps{
        {QStringLiteral("alert"),
         QJsonObject{{QStringLiteral("title"), QStringLiteral("Talmex")},
                     {QStringLiteral("body"), QLatin1String(kind.alertBody)}}},
        {QStringLiteral("sound"), QLatin1String(kind.sound)},
        {QStringLiteral("mutable-content"), 1},
        {QStringLiteral("category"), QLatin1String(kind.category)},
    };
    // A nudge passes badge 0, but because hasBadge is false the key is absent, so the app's badge
    // is left as it was.
    if (kind.hasBadge)
        aps.insert(QStringLiteral("badge"), badge);
    payload->insert(QStringLiteral("aps"), aps);
    // Without a key only the fixed visible alert is sent, and returning true lets the caller post
    // it.
    if (record.m_encryptionKey.isEmpty())
        return true;
    // Only the encrypted object carries the real title and body, together with the ids, which the
    // visible alert leaves out.
    const QJsonObject inner{
        {QStringLiteral("title"), record.m_title},
        {QStringLiteral("body"), record.m_body},
        {QStringLiteral("sound"), QLatin1String(kind.sound)},
        {QStringLiteral("userId"), PushServiceClient::idText(record.m_userId)},
        {QStringLiteral("roomId"), PushServiceClient::idText(record.m_roomId)},
        {QStringLiteral("serverId"), PushServiceClient::serverIdText(record.m_serverId)},
    };
    // On failure the caller sends nothing; there is no fallback to the plain alert.
    return PushServiceClient::encryptPayloadInto(*payload, QStringLiteral("talmex.message"), inner,
                                                 record.m_encryptionKey);
}

} // namespace

ApnsClient::ApnsClient(PushTokenManager* pushTokenManager, QObject* parent)
    : PushServiceClient(pushTokenManager, parent)
{
}

void ApnsClient::send(const TextMessagePushNotification& notification)
{
    qDebug() << kApnsTextMessageAlert.logText;
    QJsonObject payload;
    // A false result, meaning encryption failed, skips sending altogether.
    if (buildApnsAlertPayload(kApnsTextMessageAlert, notification, notification.m_badge, &payload))
        sendRequest(QStringLiteral("alert"), QLatin1String(kTopic), notification.m_deviceToken, payload,
                    notification.m_isClientSignedByProductionCertificate);
}

void ApnsClient::send(const NudgePushNotification& notification)
{
    qDebug() << kApnsNudgeAlert.logText;
    QJsonObject payload;
    if (buildApnsAlertPayload(kApnsNudgeAlert, notification, 0, &payload))
        sendRequest(QStringLiteral("alert"), QLatin1String(kTopic), notification.m_deviceToken, payload,
                    notification.m_isClientSignedByProductionCertificate);
}

void ApnsClient::send(const IncomingCallPushNotification& notification)
{
    // The ids are converted to text once and serve whichever payload form is chosen below.
    const QString serverId = serverIdText(notification.m_serverId);
    const QString callId = callIdText(notification.m_callId);
    const QString callerUserId = idText(notification.m_callerUserId);
    const QString calleeUserId = idText(notification.m_calleeUserId);
    const QString roomId = idText(notification.m_roomId);
    QJsonObject payload;
    if (!notification.m_encryptionKey.isEmpty()) {
        // The caller's name stays out of the encrypted form.
        const QJsonObject inner{
            {QStringLiteral("serverId"), serverId},         {QStringLiteral("callId"), callId},
            {QStringLiteral("callerUserId"), callerUserId}, {QStringLiteral("calleeUserId"), calleeUserId},
            {QStringLiteral("roomId"), roomId},
        };
        // An encryption failure drops the call push; the plain form is never used as a fallback.
        if (!encryptPayloadInto(payload, QStringLiteral("talmex.call"), inner, notification.m_encryptionKey))
            return;
    } else {
        // Without a key the call fields travel in plain form under callkit.-prefixed keys, and the
        // caller's name is added only when it is not empty.
        payload = QJsonObject{
            {QStringLiteral("callkit.messageType"), QStringLiteral("incoming-call")},
            {QStringLiteral("callkit.serverId"), serverId},
            {QStringLiteral("callkit.callId"), callId},
            {QStringLiteral("callkit.callerUserId"), callerUserId},
            {QStringLiteral("callkit.calleeUserId"), calleeUserId},
            {QStringLiteral("callkit.roomId"), roomId},
        };
        if (!notification.m_callerUserName.isEmpty())
            payload.insert(QStringLiteral("callkit.callerUserName"), notification.m_callerUserName);
    }
    // Calls use the voip push type and topic, unlike the alert kinds, which use alert and the app
    // topic.
    sendRequest(QStringLiteral("voip"), QLatin1String(kVoipTopic), notification.m_deviceToken, payload,
                notification.m_isClientSignedByProductionCertificate);
}

bool ApnsClient::isWellFormedDeviceToken(const QString& deviceToken)
{
    // An empty token is refused, because it would aim the request at the bare device path.
    if (deviceToken.isEmpty())
        return false;
    // Each character must be a hex digit in either case; for example, a1B2 passes, while ab/c or a
    // space fails.
    return std::all_of(deviceToken.cbegin(), deviceToken.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    });
}

void ApnsClient::sendRequest(const QString& pushType, const QString& topic, const QString& deviceToken,
                             const QJsonObject& payload, bool isProduction)
{
    // The token becomes a path segment: anything but hex digits could change
    // the request's target.
    if (!isWellFormedDeviceToken(deviceToken)) {
        qWarning().noquote() << "Unable to send push notification to iOS device: the device token of"
                             << deviceToken.size() << "characters is not hexadecimal.";
        return;
    }
    const PushNotificationSettings& settings = m_pushTokenManager->settings();
    // A true signing flag picks the production base and false the sandbox base; nothing else
    // decides the environment.
    QUrl url = isProduction ? settings.m_apnsProductionBaseUrl : settings.m_apnsSandboxBaseUrl;
    // setPath replaces any path on the base URL, so the request path is always the device prefix
    // followed by the token.
    url.setPath(QLatin1String(kDevicePath) + deviceToken);

    QNetworkRequest request(url);
    // HTTP/2 is enabled explicitly, because APNs' provider API is served over HTTP/2.
    request.setHttp2Configuration(QHttp2Configuration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    // The token is read for each request, so every push carries whatever token the manager holds
    // at that moment.
    request.setRawHeader("authorization", "bearer " + m_pushTokenManager->apnsAccessToken().toUtf8());
    // A fresh UUID gives each notification its own id.
    request.setRawHeader("apns-id", QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    request.setRawHeader("apns-push-type", pushType.toUtf8());
    // Expiration 0 asks APNs to try delivery once without storing the push, and priority 10 asks
    // for immediate delivery.
    request.setRawHeader("apns-expiration", "0");
    request.setRawHeader("apns-priority", "10");
    request.setRawHeader("apns-topic", topic.toUtf8());
    post(request, payload);
}

void ApnsClient::onNetworkReplyFinished(QNetworkReply* reply)
{
    if (pushReplySucceeded(*reply))
        return;
    // Qt's error text may name the request's URL, whose last segment is the
    // device token: the log keeps the path but never the token.
    QString errorText = reply->errorString();
    // The path after the device prefix is the token; for example, /3/device/abc12 yields abc12,
    // which is then masked wherever the error text repeats it.
    const QString deviceToken = reply->request().url().path().mid(int(qstrlen(kDevicePath)));
    // An empty remainder is skipped, because replacing an empty string would insert the marker at
    // every position.
    if (!deviceToken.isEmpty())
        errorText.replace(deviceToken, QStringLiteral("(device token)"));
    // The body is the peer's: quoted, so that its line breaks stay escaped.
    (qWarning().noquote().nospace() << "Unable to send push notification to iOS device. " << errorText << " ( "
                                    << pushNetworkErrorName(*reply) << " ) ")
            .quote()
        << pushReplyBodyText(*reply);
}

} // namespace push_notification_sender_impl
