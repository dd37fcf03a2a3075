/*
 * Renders a cookie as a Set-Cookie value and finds a request's cookie by name.
 */
#include "HttpCookie.h"

#include <QLocale>

HttpCookie::HttpCookie(const QString& name, const QString& value)
    : m_isNull(false)
    , m_name(name)
    , m_value(value)
{
}

QString HttpCookie::toString() const
{
    // A default-constructed cookie renders as the null string.
    if (m_isNull)
        return QString();
    QString text = m_name + QLatin1Char('=') + m_value + QLatin1Char(';');
    if (!m_path.isEmpty())
        text += QStringLiteral("Path=") + m_path + QLatin1Char(';');
    // Formatted with English day and month names whatever the system locale, and " GMT" is
    // appended to the text.
    if (!m_expires.isNull() && m_expires.isValid()) {
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        text += QStringLiteral("Expires=") + english.toString(m_expires, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
            + QStringLiteral(" GMT;");
    }
    if (!m_domain.isEmpty())
        text += QStringLiteral("Domain=") + m_domain + QLatin1Char(';');
    // Zero means no Max-Age attribute; any other value, negative included, is written as it is.
    if (m_maxAge != 0)
        text += QStringLiteral("Max-Age=") + QString::number(m_maxAge) + QLatin1Char(';');
    if (m_secure)
        text += QStringLiteral("Secure;");
    if (m_httpOnly)
        text += QStringLiteral("HttpOnly;");
    if (!m_sameSite.isEmpty())
        text += QStringLiteral("SameSite=") + m_sameSite + QLatin1Char(';');
    return text;
}

HttpCookie HttpCookies::find(const QString& name) const
{
    // Linear scan with a case-sensitive name comparison; the first match wins.
    for (const HttpCookie& cookie : m_cookies) {
        if (cookie.name() == name)
            return cookie;
    }
    return HttpCookie();
}
