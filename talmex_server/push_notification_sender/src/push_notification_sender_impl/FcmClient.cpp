/*
 * Builds FCM v1 send requests for the three push records and logs failed replies. Text messages
 * and nudges share a builder driven by a fixed table for each kind, while incoming calls are
 * always sent as data messages. Every path ends in sendRequest, which wraps the record under
 * message, sets the bearer token and posts to the configured FCM base. Replies return through
 * onNetworkReplyFinished, which logs only failures.
 */
#include "push_notification_sender_impl/FcmClient.h"

#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "push_notification_sender_impl/PushNetworkUtil.h"
#include "push_notification_sender_impl/PushTokenManager.h"

#include <QDebug>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace push_notification_sender_impl {

namespace {

// The fixed texts of the two notification kinds.
struct FcmNotificationKind {
    const char* body;
    const char* sound;
    // The Android notification channel used for the plain notification and named inside the
    // encrypted content.
    const char* channelId;
};

constexpr FcmNotificationKind kFcmTextMessageNotification{"You have a new message", "default", "default"};
constexpr FcmNotificationKind kFcmNudgeNotification{"Someone is calling you", "nudge.wav", "nudge"};

// Every message built here carries Android high priority, so delivery is not deferred.
QJsonObject fcmHighPriority()
{
    return QJsonObject{{QStringLiteral("priority"), QStringLiteral("high")}};
}

// The message object of a text-message or nudge push; false when the key
// cannot encrypt.
template<typename Record>
bool buildFcmNotificationMessage(const FcmNotificationKind& kind, const Record& record, QJsonObject* message)
{
    // The token is set before either branch, so both message forms address the same device.
    message->insert(QStringLiteral("token"), record.m_deviceToken);
    // With no key, FCM sends a notification message with fixed texts that shows no message
    // content.
    if (record.m_encryptionKey.isEmpty()) {
        QJsonObject android = fcmHighPriority();
        android.insert(QStringLiteral("notification"),
                       QJsonObject{
                           {QStringLiteral("title"), QStringLiteral("Talmex")},
                           {QStringLiteral("body"), QLatin1String(kind.body)},
                           {QStringLiteral("sound"), QLatin1String(kind.sound)},
                           {QStringLiteral("channel_id"), QLatin1String(kind.channelId)},
                       });
        message->insert(QStringLiteral("android"), android);
        return true;
    }
    // With a key, nothing is shown by the system, and the content goes encrypted in the data block
    // for the client to display.
    const QJsonObject inner{
        {QStringLiteral("serverId"), PushServiceClient::serverIdText(record.m_serverId)},
        {QStringLiteral("userId"), PushServiceClient::idText(record.m_userId)},
        {QStringLiteral("roomId"), PushServiceClient::idText(record.m_roomId)},
        {QStringLiteral("title"), record.m_title},
        {QStringLiteral("body"), record.m_body},
        {QStringLiteral("sound"), QLatin1String(kind.sound)},
        {QStringLiteral("channel_id"), QLatin1String(kind.channelId)},
    };
    QJsonObject data;
    // If the key cannot encrypt, the message is left without data and nothing is sent.
    if (!PushServiceClient::encryptPayloadInto(data, QStringLiteral("talmex.message"), inner, record.m_encryptionKey))
        return false;
    message->insert(QStringLiteral("data"), data);
    // Here android carries only the priority, with no notification block, so no system
    // notification is attached.
    message->insert(QStringLiteral("android"), fcmHighPriority());
    return true;
}

} // namespace

FcmClient::FcmClient(PushTokenManager* pushTokenManager, QObject* parent) : PushServiceClient(pushTokenManager, parent)
{
}

void FcmClient::send(const TextMessagePushNotification& notification)
{
    QJsonObject message;
    if (buildFcmNotificationMessage(kFcmTextMessageNotification, notification, &message))
        sendRequest(message);
}

void FcmClient::send(const NudgePushNotification& notification)
{
    QJsonObject message;
    if (buildFcmNotificationMessage(kFcmNudgeNotification, notification, &message))
        sendRequest(message);
}

void FcmClient::send(const IncomingCallPushNotification& notification)
{
    // Data messages carry strings only; here the caller's name is part of the
    // encrypted form too.
    QJsonObject call{
        {QStringLiteral("serverId"), serverIdText(notification.m_serverId)},
        {QStringLiteral("callId"), callIdText(notification.m_callId)},
        {QStringLiteral("callerUserId"), idText(notification.m_callerUserId)},
        {QStringLiteral("calleeUserId"), idText(notification.m_calleeUserId)},
        {QStringLiteral("roomId"), idText(notification.m_roomId)},
    };
    // The name is added only when it is not empty, so the key is absent rather than blank.
    if (!notification.m_callerUserName.isEmpty())
        call.insert(QStringLiteral("callerUserName"), notification.m_callerUserName);

    QJsonObject data;
    if (!notification.m_encryptionKey.isEmpty()) {
        // An encryption failure drops the call push without any plain fallback.
        if (!encryptPayloadInto(data, QStringLiteral("talmex.call"), call, notification.m_encryptionKey))
            return;
    } else {
        // Without a key the call fields are copied flat under a callkit. prefix; for example,
        // callId becomes callkit.callId, which gives the same keys as the iOS plain form.
        data.insert(QStringLiteral("callkit.messageType"), QStringLiteral("incoming-call"));
        for (auto it = call.constBegin(); it != call.constEnd(); ++it)
            data.insert(QStringLiteral("callkit.") + it.key(), it.value());
    }
    // Call pushes carry no notification block, only the token, the data and high priority.
    sendRequest(QJsonObject{
        {QStringLiteral("token"), notification.m_deviceToken},
        {QStringLiteral("data"), data},
        {QStringLiteral("android"), fcmHighPriority()},
    });
}

void FcmClient::sendRequest(const QJsonObject& message)
{
    // Only scheme, host and port come from the settings, because setPath replaces any base path
    // with the fixed send path.
    QUrl url = m_pushTokenManager->settings().m_fcmBaseUrl;
    url.setPath(QLatin1String(kSendPath));
    QNetworkRequest request(url);
    // The token is read for each request, so every push uses the token the manager currently
    // holds.
    request.setRawHeader("Authorization", "Bearer " + m_pushTokenManager->fcmAccessToken().toUtf8());
    post(request, QJsonObject{{QStringLiteral("message"), message}});
}

void FcmClient::onNetworkReplyFinished(QNetworkReply* reply)
{
    if (pushReplySucceeded(*reply))
        return;
    // The body is the peer's: quoted, so that its line breaks stay escaped.
    (qWarning().noquote() << "Cannot send push notification to Android device:" << reply->errorString() << ";")
            .quote()
        << pushReplyBodyText(*reply);
}

} // namespace push_notification_sender_impl
