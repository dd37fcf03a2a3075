/*
 * Defines the settings' defaults, a helper that points every service at one address, the clock
 * lookup and a log form. The push service bases start at the production hosts, while the token
 * service base, the trusted roots and the clock are left empty.
 */
#include "push_notification_sender/PushNotificationSettings.h"

#include "prime/ToStringBuilder.h"

#include <QDateTime>

PushNotificationSettings::PushNotificationSettings()
    : m_apnsProductionBaseUrl(QStringLiteral("https://api.push.apple.com")),
      m_apnsSandboxBaseUrl(QStringLiteral("https://api.sandbox.push.apple.com")),
      m_fcmBaseUrl(QStringLiteral("https://fcm.googleapis.com"))
{
}

PushNotificationSettings PushNotificationSettings::withAllServicesAt(const QUrl& baseUrl)
{
    PushNotificationSettings settings;
    settings.m_apnsProductionBaseUrl = baseUrl;
    settings.m_apnsSandboxBaseUrl = baseUrl;
    settings.m_fcmBaseUrl = baseUrl;
    // Setting the token service base here as well makes a token service known, so pushes are
    // switched on and both token requests and pushes go to the one address.
    settings.m_pushTokenServiceBaseUrl = baseUrl;
    return settings;
}

qint64 PushNotificationSettings::currentUtcMillis() const
{
    // A set clock function replaces the system clock entirely, so every reading taken through this
    // method comes from it.
    return m_utcMillisClock ? m_utcMillisClock() : QDateTime::currentMSecsSinceEpoch();
}

QString PushNotificationSettings::toString() const
{
    ToStringBuilder builder(QStringLiteral("PushNotificationSettings"));
    builder.add(QStringLiteral("m_apnsProductionBaseUrl"), m_apnsProductionBaseUrl.toString());
    builder.add(QStringLiteral("m_apnsSandboxBaseUrl"), m_apnsSandboxBaseUrl.toString());
    builder.add(QStringLiteral("m_fcmBaseUrl"), m_fcmBaseUrl.toString());
    builder.add(QStringLiteral("m_pushTokenServiceBaseUrl"), m_pushTokenServiceBaseUrl.toString());
    // Certificates are counted rather than printed, and the clock is shown only as custom or
    // system, because a function has no printable value.
    builder.add(QStringLiteral("m_trustedCaCertificates"), m_trustedCaCertificates.size());
    builder.add(QStringLiteral("m_requestTimeoutMillis"), m_requestTimeoutMillis);
    builder.add(QStringLiteral("m_utcMillisClock"), m_utcMillisClock ? "custom" : "system");
    return builder.toString();
}
