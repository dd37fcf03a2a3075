/*
 * Fetches the APNs and FCM access tokens from the token service and keeps them current. The
 * constructor connects the timer tick and the engine events, then applies the stored push options,
 * but only when a service address is configured. Applying starts the minute timer and posts an
 * immediate request. Each tick asks again only when a token needs renewal. Each good reply
 * replaces both tokens together; a failed or unreadable reply is logged and the old tokens stay.
 */
#include "push_notification_sender_impl/PushTokenManager.h"

#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "options/PushNotificationOptions.h"
#include "prime/GreenTimer.h"
#include "prime/Version.h"
#include "push_notification_sender_impl/PushNetworkUtil.h"
#include "push_notification_sender_impl/PushTokensReply.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>

namespace push_notification_sender_impl {

namespace {

QString pushTokenServerVersionText()
{
    // With no application version set, a default Version is sent; otherwise the text is parsed and
    // printed again through Version, so both branches send Version's own text form.
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? Version().toString() : Version::fromString(version).toString();
}

} // namespace

PushTokenManager::PushTokenManager(Engine* engine, const PushNotificationSettings& settings, QObject* parent)
    : QObject(parent),
      m_engine(engine),
      m_settings(settings),
      m_networkAccessManager(new QNetworkAccessManager(this)),
      m_timer(new GreenTimer(this))
{
    // Replies are deleted after finished, so onTokensReplyFinished must be done with its reply
    // before it returns.
    m_networkAccessManager->setAutoDeleteReplies(true);
    connect(m_timer, &GreenTimer::timeout, this, &PushTokenManager::onTimerTimeout);
    // Every write of the push options applies them again.
    connect(m_engine, &Engine::engineEvent, this, &PushTokenManager::onEngineEvent);
    // The connections are made before this check, so events and ticks still arrive without a
    // service; onEngineEvent and requestTokens each return early in that case.
    if (!hasTokenService()) {
        qWarning().noquote() << "Pushes to mobile clients are off until the address of the push token service is set"
                              << "(option --push-token-service or environment variable TALMEX_PUSH_TOKEN_SERVICE).";
        return;
    }
    applyPushNotificationOptions();
}

void PushTokenManager::onEngineEvent(const EngineEvent& event)
{
    if (!hasTokenService())
        return;
    if (event.type() != EngineEvent::Type::ServerPropertyChanged)
        return;
    // The static_cast relies on the type check just above.
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    if (changed.serverProperty().type() == ServerPropertyType::PushNotificationOptions)
        applyPushNotificationOptions();
}

void PushTokenManager::applyPushNotificationOptions()
{
    const PushNotificationOptions options = m_engine->serverPropertyEngine()->getPushNotificationOptions();
    if (options.isPushNotificationsEnabled()) {
        m_timer->start(kCheckIntervalMillis);
        // A zero-delay single shot runs the request from the event loop rather than inside the
        // constructor or event handler; two applies in a row queue two requests.
        QTimer::singleShot(0, this, &PushTokenManager::requestTokens);
    } else {
        // Stopping neither clears the tokens nor cancels a request in flight, whose reply still
        // replaces them.
        m_timer->stop();
        qDebug() << "Push notifications disabled.";
    }
}

void PushTokenManager::onTimerTimeout()
{
    const qint64 now = m_settings.currentUtcMillis();
    // For example, at now = 1,000,000 ms a token expiring at 1,500,000 ms lies within the 600,000
    // ms margin and triggers a request; one expiring at 1,700,000 ms waits for a later tick.
    if (m_apnsToken.needsRenewal(now, kRenewalMarginMillis) || m_fcmToken.needsRenewal(now, kRenewalMarginMillis))
        requestTokens();
}

void PushTokenManager::requestTokens()
{
    if (!hasTokenService())
        return;
    // Scheme, host and port come from the configured base URL; any path in that base is replaced
    // by the fixed API path.
    QUrl url = m_settings.m_pushTokenServiceBaseUrl;
    url.setPath(QLatin1String(kPushTokensPath));
    QUrlQuery query;
    const QByteArray serverId = m_engine->serverPropertyEngine()->getTalmexServerId();
    // Sent as lower-case hex, the same form that PushServiceClient::serverIdText produces.
    query.addQueryItem(QStringLiteral("server-id"), QString::fromLatin1(serverId.toHex()));
    query.addQueryItem(QStringLiteral("talmex-version"), pushTokenServerVersionText());
    url.setQuery(query);

    QNetworkRequest request(url);
    applyPushRequestSettings(request, m_settings);
    QNetworkReply* reply = m_networkAccessManager->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onTokensReplyFinished(reply); });
    watchPushReply(reply, m_settings.m_requestTimeoutMillis);
}

void PushTokenManager::onTokensReplyFinished(QNetworkReply* reply)
{
    const PushReplyBody body = readPushReplyBody(*reply);
    // A transport failure and an incomplete body are handled alike; the query, which carries the
    // server id, is removed from the URL before it is logged.
    if (!pushReplySucceeded(*reply) || !body.isWhole()) {
        const QString url = reply->request().url().toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        qWarning().noquote().nospace()
            << "Can't access the pushtoken API at: " << '"' << url << '"'
            << ". Likely you need to open this address in the firewall."
            << " Push notifications for mobile clients will not work until this issue is resolved.";
        return;
    }
    const PushTokensReply tokensReply = PushTokensReply::fromJson(body.m_data);
    if (!tokensReply.isValid()) {
        qWarning() << "The pushtoken API sent a reply that cannot be read; the current push tokens are kept.";
        return;
    }
    // Both tokens are replaced together. A valid reply without a tokens object carries empty
    // tokens, so it clears both; any server error in the reply is not looked at here.
    m_apnsToken = tokensReply.m_apnsToken;
    m_fcmToken = tokensReply.m_fcmToken;
    qDebug() << "Push tokens received successfully. Push notifications will work on Android and iOS devices.";
}

} // namespace push_notification_sender_impl
