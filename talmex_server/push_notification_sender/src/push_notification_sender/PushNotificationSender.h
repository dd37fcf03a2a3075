#pragma once

#include <QObject>

class Engine;
struct IncomingCallPushNotification;
struct NudgePushNotification;
class PushNotificationSettings;
struct TextMessagePushNotification;

// Brings notifications to the users' mobile clients through APNs (iOS) and
// FCM (Android). Callers fill one record per target session; the sender only
// checks that pushes are switched on (and a token service is known) and picks
// the service by client type.
// Every operation is fire-and-forget; delivery failures are logged. Main
// thread only.
class PushNotificationSender : public QObject {
    Q_OBJECT
public:
    // The production push services unless settings say otherwise; without
    // settings no token service is known, so pushes are off.
    static PushNotificationSender* create(Engine* engine, QObject* parent);
    static PushNotificationSender* create(Engine* engine, QObject* parent, const PushNotificationSettings& settings);

    virtual void sendIncomingCallPushNotification(const IncomingCallPushNotification& notification) = 0;
    // Sent about 5 s later unless the recipient reads the message first.
    virtual void enqueueTextMessagePushNotification(const TextMessagePushNotification& notification) = 0;
    virtual void sendTextMessagePushNotification(const TextMessagePushNotification& notification) = 0;
    virtual void sendNudgePushNotification(const NudgePushNotification& notification) = 0;

protected:
    explicit PushNotificationSender(QObject* parent) : QObject(parent) {}
};
