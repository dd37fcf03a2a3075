#pragma once

#include <QObject>

struct IncomingCallPushNotification;
struct NudgePushNotification;
struct TextMessagePushNotification;

namespace push_notification_sender_impl {

class ApnsClient;
class FcmClient;
class PushTokenManager;

// Routes each push by the target's client type: Android to FCM, iOS to
// APNs; desktop and web sessions get nothing, silently.
class PushNotificationClient : public QObject {
public:
    PushNotificationClient(PushTokenManager* pushTokenManager, QObject* parent);

    void send(const TextMessagePushNotification& notification);
    void send(const NudgePushNotification& notification);
    void send(const IncomingCallPushNotification& notification);

    ApnsClient* apnsClient() const { return m_apnsClient; }
    FcmClient* fcmClient() const { return m_fcmClient; }

private:
    template<typename Record>
    void route(const Record& notification);

    ApnsClient* m_apnsClient;
    FcmClient* m_fcmClient;
};

} // namespace push_notification_sender_impl
