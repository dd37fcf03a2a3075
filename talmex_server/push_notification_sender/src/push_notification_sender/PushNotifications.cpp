/*
 * Gives each of the three push records its log form through the shared printer, each labelled with
 * its own type name, so all three print in one format.
 */
#include "push_notification_sender/IncomingCallPushNotification.h"
#include "push_notification_sender/NudgePushNotification.h"
#include "push_notification_sender/PushNotificationPrinter.h"
#include "push_notification_sender/TextMessagePushNotification.h"

QString TextMessagePushNotification::toString() const
{
    return push_notification_printer::toString("TextMessagePushNotification", *this);
}

QString NudgePushNotification::toString() const
{
    return push_notification_printer::toString("NudgePushNotification", *this);
}

QString IncomingCallPushNotification::toString() const
{
    return push_notification_printer::toString("IncomingCallPushNotification", *this);
}
