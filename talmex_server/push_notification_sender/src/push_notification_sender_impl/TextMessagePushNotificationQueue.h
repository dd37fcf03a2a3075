#pragma once

#include "push_notification_sender/PushNotificationSettings.h"
#include "push_notification_sender/TextMessagePushNotification.h"

#include <QList>
#include <QObject>

#include <map>

class Engine;
class EngineEvent;
class QTimer;

namespace push_notification_sender_impl {

class PushNotificationClient;

// Holds each text-message push for 5 s and drops it when its recipient reads
// the message in the meantime, or when the message is deleted. A 500 ms tick
// sends what is due, earliest first. In memory only.
class TextMessagePushNotificationQueue : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kDelayMillis = 5000;
    static constexpr int kTickMillis = 500;

    TextMessagePushNotificationQueue(Engine* engine, PushNotificationClient* pushNotificationClient,
                                     const PushNotificationSettings& settings, QObject* parent);

    void enqueue(const TextMessagePushNotification& notification);
    // In the order they will be sent.
    QList<TextMessagePushNotification> pendingNotifications() const;

public Q_SLOTS:
    void sendPendingNotifications();
    void onEngineEvent(const EngineEvent& event);

private:
    template<typename Predicate>
    void dropPending(Predicate shouldDrop);

    Engine* m_engine;
    PushNotificationClient* m_pushNotificationClient;
    PushNotificationSettings m_settings;
    // Due time (UTC ms) to push; the latest insertion stands first among
    // equal due times.
    std::multimap<qint64, TextMessagePushNotification> m_pendingNotifications;
    QTimer* m_timer;
};

} // namespace push_notification_sender_impl
