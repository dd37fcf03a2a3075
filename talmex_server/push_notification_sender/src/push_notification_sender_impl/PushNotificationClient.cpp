/*
 * Routes each push record to the APNs or the FCM client according to its client type. Both clients
 * are built once, as children of this object, and share the same token manager.
 */
#include "push_notification_sender_impl/PushNotificationClient.h"

#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "push_notification_sender_impl/ApnsClient.h"
#include "push_notification_sender_impl/FcmClient.h"

namespace push_notification_sender_impl {

PushNotificationClient::PushNotificationClient(PushTokenManager* pushTokenManager, QObject* parent)
    : QObject(parent),
      m_apnsClient(new ApnsClient(pushTokenManager, this)),
      m_fcmClient(new FcmClient(pushTokenManager, this))
{
}

// One template serves all three record types, since each has m_clientType and both clients
// overload send for it.
template<typename Record>
void PushNotificationClient::route(const Record& notification)
{
    switch (notification.m_clientType.value()) {
    case ClientType::Android:
        m_fcmClient->send(notification);
        break;
    case ClientType::iOS:
        m_apnsClient->send(notification);
        break;
    // Any other client type is dropped here without a log or a send.
    default:
        break;
    }
}

void PushNotificationClient::send(const TextMessagePushNotification& notification)
{
    route(notification);
}

void PushNotificationClient::send(const NudgePushNotification& notification)
{
    route(notification);
}

void PushNotificationClient::send(const IncomingCallPushNotification& notification)
{
    route(notification);
}

} // namespace push_notification_sender_impl
