/*
 * Factory for the push sender: both overloads construct a PushNotificationSenderImpl from the
 * engine, settings and parent, and the short overload supplies default-constructed settings.
 */
#include "push_notification_sender/PushNotificationSender.h"

#include "push_notification_sender/PushNotificationSettings.h"
#include "push_notification_sender_impl/PushNotificationSenderImpl.h"

PushNotificationSender* PushNotificationSender::create(Engine* engine, QObject* parent)
{
    // Delegating keeps a single construction path, so both overloads build the sender the same
    // way.
    return create(engine, parent, PushNotificationSettings());
}

PushNotificationSender* PushNotificationSender::create(Engine* engine, QObject* parent,
                                                       const PushNotificationSettings& settings)
{
    return new push_notification_sender_impl::PushNotificationSenderImpl(engine, settings, parent);
}
