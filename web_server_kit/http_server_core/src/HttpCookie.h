#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// One cookie: read from a request's "Cookie" header, or rendered into a
// "Set-Cookie" header value by toString().
class HttpCookie {
public:
    HttpCookie() = default;
    HttpCookie(const QString& name, const QString& value);

    bool isNull() const { return m_isNull; }
    const QString& name() const { return m_name; }
    const QString& value() const { return m_value; }

    void setSecure(bool secure) { m_secure = secure; }
    void setHttpOnly(bool httpOnly) { m_httpOnly = httpOnly; }
    void setMaxAge(qint64 maxAgeSeconds) { m_maxAge = maxAgeSeconds; }
    void setPath(const QString& path) { m_path = path; }
    void setDomain(const QString& domain) { m_domain = domain; }
    void setSameSite(const QString& sameSite) { m_sameSite = sameSite; }
    void setExpires(const QDateTime& expires) { m_expires = expires; }

    // The "Set-Cookie" value: name=value; then each present attribute, every
    // piece ending in ";". Empty for the null cookie.
    QString toString() const;

private:
    bool m_isNull = true;
    bool m_secure = false;
    bool m_httpOnly = false;
    qint64 m_maxAge = 0;
    QString m_name;
    QString m_value;
    QString m_path;
    QString m_domain;
    QString m_sameSite;
    QDateTime m_expires;
};

// The cookies of one request, in arrival order.
class HttpCookies {
public:
    void append(const HttpCookie& cookie) { m_cookies.append(cookie); }
    // The first cookie of exactly that name; the null cookie when none.
    HttpCookie find(const QString& name) const;

    const QList<HttpCookie>& list() const { return m_cookies; }
    qsizetype size() const { return m_cookies.size(); }

private:
    QList<HttpCookie> m_cookies;
};
