#pragma once

#include "push_notification_sender_impl/PushServiceClient.h"

struct IncomingCallPushNotification;
struct NudgePushNotification;
struct TextMessagePushNotification;

namespace push_notification_sender_impl {

// Sends the pushes of iOS clients to APNs over HTTP/2: text messages and
// nudges as alert notifications, incoming calls as VoIP notifications. The
// visible alert never carries message content; with a session key the
// content travels encrypted for the client to show.
class ApnsClient : public PushServiceClient {
public:
    static constexpr const char* kTopic = "com.talmex.messenger";
    static constexpr const char* kVoipTopic = "com.talmex.messenger.voip";
    static constexpr const char* kDevicePath = "/3/device/";

    ApnsClient(PushTokenManager* pushTokenManager, QObject* parent);

    void send(const TextMessagePushNotification& notification);
    void send(const NudgePushNotification& notification);
    void send(const IncomingCallPushNotification& notification);

    // A device token as APNs issues it: hexadecimal digits only.
    static bool isWellFormedDeviceToken(const QString& deviceToken);

    void sendRequest(const QString& pushType, const QString& topic, const QString& deviceToken,
                     const QJsonObject& payload, bool isProduction);

private:
    void onNetworkReplyFinished(QNetworkReply* reply) override;
};

} // namespace push_notification_sender_impl
