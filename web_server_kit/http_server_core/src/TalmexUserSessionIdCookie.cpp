/*
 * Reads the session id from a request's cookie by decoding its hex value, and writes it back as a
 * restricted cookie in hex. An absent or undecodable cookie yields an empty id.
 */
#include "TalmexUserSessionIdCookie.h"

#include "HttpCookie.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "misc/ByteArrayUtil.h"

#include <QDebug>

QString TalmexUserSessionIdCookie::cookieName()
{
    return QStringLiteral("TalmexUserSessionId");
}

TalmexUserSessionIdCookie::TalmexUserSessionIdCookie(const QByteArray& userSessionId)
    : m_userSessionId(userSessionId)
{
}

TalmexUserSessionIdCookie TalmexUserSessionIdCookie::getFrom(const HttpRequest* request)
{
    const HttpCookie cookie = request->cookies().find(cookieName());
    // If there is no cookie of that name, the id is empty and nothing is logged.
    if (cookie.isNull())
        return TalmexUserSessionIdCookie();
    QByteArray id;
    if (!ByteArrayUtil::fromHex(cookie.value().toUtf8(), &id)) {
        qCritical() << "Cannot parse userSessionIdHex:" << cookie.value();
        return TalmexUserSessionIdCookie();
    }
    return TalmexUserSessionIdCookie(id);
}

void TalmexUserSessionIdCookie::writeTo(HttpResponse* response) const
{
    // QByteArray::toHex writes two lower-case digits per byte, so a 20-byte id becomes 40
    // characters.
    HttpCookie cookie(cookieName(), QString::fromLatin1(m_userSessionId.toHex()));
    cookie.setHttpOnly(true);
    cookie.setSecure(true);
    cookie.setSameSite(QStringLiteral("Strict"));
    // Browsers send the cookie back only for paths under /api/v1.
    cookie.setPath(QStringLiteral("/api/v1"));
    response->addCookie(cookie);
}
