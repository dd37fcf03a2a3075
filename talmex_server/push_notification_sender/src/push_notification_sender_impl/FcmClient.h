#pragma once

#include "push_notification_sender_impl/PushServiceClient.h"

struct IncomingCallPushNotification;
struct NudgePushNotification;
struct TextMessagePushNotification;

namespace push_notification_sender_impl {

// Sends the pushes of Android clients through FCM's HTTP v1 send method.
// With a session key every push is a data message with encrypted content;
// without one, text messages and nudges are notifications with fixed texts
// and incoming calls a plain data message.
class FcmClient : public PushServiceClient {
public:
    static constexpr const char* kSendPath = "/v1/projects/talmex-messenger/messages:send";

    FcmClient(PushTokenManager* pushTokenManager, QObject* parent);

    void send(const TextMessagePushNotification& notification);
    void send(const NudgePushNotification& notification);
    void send(const IncomingCallPushNotification& notification);

    // Posts {"message": message}.
    void sendRequest(const QJsonObject& message);

private:
    void onNetworkReplyFinished(QNetworkReply* reply) override;
};

} // namespace push_notification_sender_impl
