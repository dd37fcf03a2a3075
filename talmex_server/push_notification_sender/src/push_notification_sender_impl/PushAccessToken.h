#pragma once

#include <QDateTime>
#include <QString>

namespace push_notification_sender_impl {

// A bearer token of one push service, with its expiry (UTC). Null while no
// token is known.
class PushAccessToken {
public:
    PushAccessToken() = default;
    PushAccessToken(const QString& accessToken, const QDateTime& expirationTime);

    bool isNull() const { return m_isNull; }
    const QString& accessToken() const { return m_accessToken; }
    const QDateTime& expirationTime() const { return m_expirationTime; }

    // A null token, or one that expires less than marginMillis after now.
    bool needsRenewal(qint64 nowUtcMillis, qint64 marginMillis) const;

    QString toString() const;

    friend bool operator==(const PushAccessToken&, const PushAccessToken&) = default;

private:
    bool m_isNull = true;
    QString m_accessToken;
    QDateTime m_expirationTime;
};

} // namespace push_notification_sender_impl
