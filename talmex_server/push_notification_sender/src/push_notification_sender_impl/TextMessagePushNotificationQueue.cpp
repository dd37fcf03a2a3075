/*
 * Holds text-message pushes in a multimap keyed by due time so they can be withdrawn before they
 * go out. enqueue stamps each push with the current time plus the delay. A repeating timer drains,
 * in key order, every entry whose due time has passed and sends it through the routing client.
 * Engine events remove entries whose recipient has read the message, whose message was deleted, or
 * whose message is no longer found. Both stamping and draining read the time from the settings'
 * currentUtcMillis.
 */
#include "push_notification_sender_impl/TextMessagePushNotificationQueue.h"

#include "engine/Engine.h"
#include "engine/TextMessageEngine.h"
#include "engine_events/TextMessageDeletedEngineEvent.h"
#include "engine_events/TextMessagesMarkedAsReadEngineEvent.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "push_notification_sender_impl/PushNotificationClient.h"

#include <QTimer>

namespace push_notification_sender_impl {

TextMessagePushNotificationQueue::TextMessagePushNotificationQueue(Engine* engine,
                                                                   PushNotificationClient* pushNotificationClient,
                                                                   const PushNotificationSettings& settings,
                                                                   QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_pushNotificationClient(pushNotificationClient),
      m_settings(settings),
      m_timer(new QTimer(this))
{
    connect(m_engine, &Engine::engineEvent, this, &TextMessagePushNotificationQueue::onEngineEvent);
    connect(m_timer, &QTimer::timeout, this, &TextMessagePushNotificationQueue::sendPendingNotifications);
    // The tick runs for the object's whole life, even with an empty queue. A push queued at 1,000
    // ms is due at 6,000 ms and goes out on the first tick at or after that, so it waits at most
    // kDelayMillis plus kTickMillis.
    m_timer->setInterval(kTickMillis);
    m_timer->start();
}

void TextMessagePushNotificationQueue::enqueue(const TextMessagePushNotification& notification)
{
    const qint64 dueUtcMillis = m_settings.currentUtcMillis() + kDelayMillis;
    // The hint places the new entry in front of those with the same due time.
    m_pendingNotifications.emplace_hint(m_pendingNotifications.lower_bound(dueUtcMillis), dueUtcMillis, notification);
}

QList<TextMessagePushNotification> TextMessagePushNotificationQueue::pendingNotifications() const
{
    QList<TextMessagePushNotification> notifications;
    for (const auto& entry : m_pendingNotifications)
        notifications.append(entry.second);
    return notifications;
}

void TextMessagePushNotificationQueue::sendPendingNotifications()
{
    const qint64 now = m_settings.currentUtcMillis();
    // Emptiness is checked on each pass because the loop erases. A push queued during the drain is
    // due kDelayMillis later, so it waits for a later tick.
    while (!m_pendingNotifications.empty() && m_pendingNotifications.begin()->first <= now) {
        // Taken out first: sending may reach back into the queue.
        const TextMessagePushNotification notification = m_pendingNotifications.begin()->second;
        m_pendingNotifications.erase(m_pendingNotifications.begin());
        m_pushNotificationClient->send(notification);
    }
}

template<typename Predicate>
void TextMessagePushNotificationQueue::dropPending(Predicate shouldDrop)
{
    // The predicate sees only the notification, never its due time; every matching entry is
    // removed, whatever its position.
    std::erase_if(m_pendingNotifications, [&](const auto& entry) { return shouldDrop(entry.second); });
}

void TextMessagePushNotificationQueue::onEngineEvent(const EngineEvent& event)
{
    switch (event.type().value()) {
    case EngineEvent::Type::TextMessagesUpdated:
        // A push is dropped only when its message matches and its own recipient is among that
        // message's readers; a read by another member keeps it.
        for (const TextMessage& textMessage : static_cast<const TextMessagesUpdatedEngineEvent&>(event).textMessages()) {
            const TextMessageReadTimestamps& readers = textMessage.properties().m_textMessageReadTimestamps;
            dropPending([&](const TextMessagePushNotification& notification) {
                return notification.m_textMessageId == textMessage.textMessageId()
                    && readers.contains(notification.m_userId);
            });
        }
        break;
    case EngineEvent::Type::TextMessagesMarkedAsRead: {
        // Marking messages read in bulk names only the reader: look at that
        // reader's queued messages again.
        const qint64 readerUserId = static_cast<const TextMessagesMarkedAsReadEngineEvent&>(event).userId();
        TextMessageEngine* textMessageEngine = m_engine->textMessageEngine();
        dropPending([&](const TextMessagePushNotification& notification) {
            if (notification.m_userId != readerUserId)
                return false;
            // Each of the reader's queued pushes costs one lookup; a message that can no longer be
            // found is dropped just like one the reader has read.
            const TextMessage textMessage = textMessageEngine->getTextMessageByTextMessageId(notification.m_textMessageId);
            return textMessage.isNull() || textMessage.properties().m_textMessageReadTimestamps.contains(readerUserId);
        });
        break;
    }
    case EngineEvent::Type::TextMessageDeleted: {
        const qint64 textMessageId =
            static_cast<const TextMessageDeletedEngineEvent&>(event).deletedTextMessage().textMessageId();
        dropPending([&](const TextMessagePushNotification& notification) {
            // Every push for the message goes, whatever its recipient.
            return notification.m_textMessageId == textMessageId;
        });
        break;
    }
    case EngineEvent::Type::RoomDeleted:
    case EngineEvent::Type::ChatHistoryCleared:
    case EngineEvent::Type::UserDeleted: {
        // These remove messages without an event per message: drop the
        // pushes whose message is gone.
        if (m_pendingNotifications.empty())
            break;
        TextMessageEngine* textMessageEngine = m_engine->textMessageEngine();
        dropPending([&](const TextMessagePushNotification& notification) {
            // Only a null lookup drops the push; a message that can still be found stays queued.
            return textMessageEngine->getTextMessageByTextMessageId(notification.m_textMessageId).isNull();
        });
        break;
    }
    default:
        break;
    }
}

} // namespace push_notification_sender_impl
