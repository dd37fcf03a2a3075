/*
 * Option record holding one switch for push notifications; byte form, reading and debug text come
 * from OptionRecordCodec through the record's visitMembers list.
 */
#include "options/PushNotificationOptions.h"

#include "options/OptionRecordCodec.h"

PushNotificationOptions::PushNotificationOptions(bool isPushNotificationsEnabled)
    : m_isNull(false), m_isPushNotificationsEnabled(isPushNotificationsEnabled)
{
}

const PushNotificationOptions& PushNotificationOptions::defaultOptions()
{
    // Notifications are on by default; the record is built once on first call.
    static const PushNotificationOptions options(true);
    return options;
}

PushNotificationOptions PushNotificationOptions::fromByteArray(const QByteArray& bytes)
{
    return OptionRecordCodec::fromByteArray<PushNotificationOptions>(bytes);
}

QByteArray PushNotificationOptions::toByteArray() const
{
    return OptionRecordCodec::toByteArray(*this);
}

QString PushNotificationOptions::toString() const
{
    return OptionRecordCodec::toString(*this, "PushNotificationOptions::toString");
}
