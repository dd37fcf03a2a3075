/*
 * Declares the concrete push sender, which owns the token manager, the routing client and the
 * text-message queue, exposes each through an accessor, and checks before every send or enqueue
 * whether pushes are enabled.
 */
#pragma once

#include "push_notification_sender/PushNotificationSender.h"

namespace push_notification_sender_impl {

class PushNotificationClient;
class PushTokenManager;
class TextMessagePushNotificationQueue;

class PushNotificationSenderImpl : public PushNotificationSender {
public:
    PushNotificationSenderImpl(Engine* engine, const PushNotificationSettings& settings, QObject* parent);

    void sendIncomingCallPushNotification(const IncomingCallPushNotification& notification) override;
    void enqueueTextMessagePushNotification(const TextMessagePushNotification& notification) override;
    void sendTextMessagePushNotification(const TextMessagePushNotification& notification) override;
    void sendNudgePushNotification(const NudgePushNotification& notification) override;

    PushTokenManager* pushTokenManager() const { return m_pushTokenManager; }
    PushNotificationClient* pushNotificationClient() const { return m_pushNotificationClient; }
    TextMessagePushNotificationQueue* textMessagePushNotificationQueue() const
    {
        return m_textMessagePushNotificationQueue;
    }

private:
    // Read anew for every push: a change of the options applies at once.
    bool isPushNotificationsEnabled() const;

    // Not owned; it must outlive this object, because isPushNotificationsEnabled reads its server
    // properties on every call.
    Engine* m_engine;
    // Created in the constructor with this object as parent, so Qt deletes this and the two
    // pointers below together with the sender.
    PushTokenManager* m_pushTokenManager;
    PushNotificationClient* m_pushNotificationClient;
    TextMessagePushNotificationQueue* m_textMessagePushNotificationQueue;
};

} // namespace push_notification_sender_impl
