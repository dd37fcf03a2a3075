/*
 * Builds the push sender and passes each push on only while pushes are enabled. The constructor
 * creates the token manager, then the routing client over it, then the text-message queue over
 * that client, all as Qt children of this object so they are deleted with it. Calls, nudges and
 * immediate text messages go straight to the client. Enqueued text messages wait in the queue,
 * which later sends them through the same client.
 */
#include "push_notification_sender_impl/PushNotificationSenderImpl.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "options/PushNotificationOptions.h"
#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "push_notification_sender_impl/PushNotificationClient.h"
#include "push_notification_sender_impl/PushTokenManager.h"
#include "push_notification_sender_impl/TextMessagePushNotificationQueue.h"

namespace push_notification_sender_impl {

// The client needs the token manager and the queue needs the client, so these initializers must
// keep this order, which matches the order of the fields in the header.
PushNotificationSenderImpl::PushNotificationSenderImpl(Engine* engine, const PushNotificationSettings& settings,
                                                       QObject* parent)
    : PushNotificationSender(parent),
      m_engine(engine),
      m_pushTokenManager(new PushTokenManager(engine, settings, this)),
      m_pushNotificationClient(new PushNotificationClient(m_pushTokenManager, this)),
      m_textMessagePushNotificationQueue(
          new TextMessagePushNotificationQueue(engine, m_pushNotificationClient, settings, this))
{
}

// Both parts are needed: the token service address comes from the settings given at start, while
// the switch comes from the stored push options and is read again on every call.
bool PushNotificationSenderImpl::isPushNotificationsEnabled() const
{
    // Without a token service the push services would refuse every push.
    return m_pushTokenManager->hasTokenService()
        && m_engine->serverPropertyEngine()->getPushNotificationOptions().isPushNotificationsEnabled();
}

void PushNotificationSenderImpl::sendIncomingCallPushNotification(const IncomingCallPushNotification& notification)
{
    // When pushes are disabled the push is dropped without a log record, and nothing is kept to
    // send later.
    if (isPushNotificationsEnabled())
        m_pushNotificationClient->send(notification);
}

void PushNotificationSenderImpl::enqueueTextMessagePushNotification(const TextMessagePushNotification& notification)
{
    // The queue does not check this again when it drains, so a message queued while pushes were on
    // is still sent by the queue's tick after they are switched off.
    if (isPushNotificationsEnabled())
        m_textMessagePushNotificationQueue->enqueue(notification);
}

void PushNotificationSenderImpl::sendTextMessagePushNotification(const TextMessagePushNotification& notification)
{
    if (isPushNotificationsEnabled())
        m_pushNotificationClient->send(notification);
}

void PushNotificationSenderImpl::sendNudgePushNotification(const NudgePushNotification& notification)
{
    if (isPushNotificationsEnabled())
        m_pushNotificationClient->send(notification);
}

} // namespace push_notification_sender_impl
