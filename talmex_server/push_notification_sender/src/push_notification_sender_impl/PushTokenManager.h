#pragma once

#include "push_notification_sender/PushNotificationSettings.h"
#include "push_notification_sender_impl/PushAccessToken.h"

#include <QObject>

class Engine;
class EngineEvent;
class GreenTimer;
class QNetworkAccessManager;
class QNetworkReply;

namespace push_notification_sender_impl {

// Keeps the access tokens of APNs and FCM current while push notifications
// are switched on: asks the token service at once, then checks every minute
// and asks again when a token is missing or expires within ten minutes. The
// service clients read the current tokens for every request. Without an
// address of the token service it asks nothing, and says so once.
class PushTokenManager : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCheckIntervalMillis = 60000;
    static constexpr qint64 kRenewalMarginMillis = 600000;
    static constexpr const char* kPushTokensPath = "/pushtoken/api/v1/push_tokens";

    PushTokenManager(Engine* engine, const PushNotificationSettings& settings, QObject* parent);

    // Follows the push options: on, the minute check (re)starts and a request
    // goes out on the next pass of the event loop; off, the checks stop and
    // the tokens stay as they are.
    void applyPushNotificationOptions();
    void requestTokens();
    void onTimerTimeout();
    void onTokensReplyFinished(QNetworkReply* reply);

    // Empty while no token is known.
    QString apnsAccessToken() const { return m_apnsToken.accessToken(); }
    QString fcmAccessToken() const { return m_fcmToken.accessToken(); }
    const PushAccessToken& apnsToken() const { return m_apnsToken; }
    const PushAccessToken& fcmToken() const { return m_fcmToken; }
    const PushNotificationSettings& settings() const { return m_settings; }
    // An address of the token service is set; without one nothing is asked.
    bool hasTokenService() const { return !m_settings.m_pushTokenServiceBaseUrl.isEmpty(); }

private:
    void onEngineEvent(const EngineEvent& event);

    Engine* m_engine;
    PushNotificationSettings m_settings;
    QNetworkAccessManager* m_networkAccessManager;
    GreenTimer* m_timer;
    PushAccessToken m_apnsToken;
    PushAccessToken m_fcmToken;
};

} // namespace push_notification_sender_impl
