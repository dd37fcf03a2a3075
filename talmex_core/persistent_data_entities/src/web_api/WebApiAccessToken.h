#pragma once

#include <QByteArray>

// One user's web API access token: opaque bytes made by the issuer.
class WebApiAccessToken {
public:
    WebApiAccessToken() = default;
    WebApiAccessToken(qint64 userId, qint64 expireUtcInMillis, const QByteArray& token);

    // The null token when the bytes do not start with the three values.
    static WebApiAccessToken fromByteArray(const QByteArray& bytes);
    QByteArray toByteArray() const;

    bool isNull() const { return m_isNull; }
    qint64 userId() const { return m_userId; }
    qint64 expireUtcInMillis() const { return m_expireUtcInMillis; }
    const QByteArray& token() const { return m_token; }

private:
    bool m_isNull = true;
    qint64 m_userId = 0;
    qint64 m_expireUtcInMillis = 0;
    QByteArray m_token;
};
