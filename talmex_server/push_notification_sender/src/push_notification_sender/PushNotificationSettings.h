#pragma once

#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <functional>

// Where pushes and access tokens go, whom their TLS peers must be vouched for
// by, and the clock that dates queued pushes and token expiry. The defaults
// are the production push services, no token service (the administrator
// names it), the process's trusted roots and the system clock; tests point
// them at local peers.
class PushNotificationSettings {
public:
    using UtcMillisClock = std::function<qint64()>;

    PushNotificationSettings();
    // Every service at one address, as tests want it (a local peer, or a
    // closed local port so that nothing leaves the machine).
    static PushNotificationSettings withAllServicesAt(const QUrl& baseUrl);

    // Scheme, host and port of each service; the request paths are fixed.
    QUrl m_apnsProductionBaseUrl;
    QUrl m_apnsSandboxBaseUrl;
    QUrl m_fcmBaseUrl;
    // Empty: no token service is known, no token is asked for and no push
    // is sent: pushes to mobile clients are off.
    QUrl m_pushTokenServiceBaseUrl;
    // Empty: the roots of the default TLS configuration. Otherwise only these
    // certificates are trusted as roots.
    QList<QSslCertificate> m_trustedCaCertificates;
    // A request not answered in full this long after it was sent (whether its
    // peer is silent or drips its answer) is abandoned and logged as failed,
    // so a stalled service cannot pile up open requests.
    int m_requestTimeoutMillis = 30000;
    // Milliseconds since the epoch, UTC; empty means the system clock.
    UtcMillisClock m_utcMillisClock;

    qint64 currentUtcMillis() const;
    QString toString() const;
};
