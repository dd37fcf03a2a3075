#pragma once

#include <QByteArray>
#include <QString>

class HttpRequest;
class HttpResponse;

// The web session cookie: the user-session id in lower-case hex.
class TalmexUserSessionIdCookie {
public:
    static QString cookieName();

    TalmexUserSessionIdCookie() = default;
    explicit TalmexUserSessionIdCookie(const QByteArray& userSessionId);

    // Empty when the request carried no usable cookie.
    const QByteArray& userSessionId() const { return m_userSessionId; }

    // The first cookie of that exact name; a malformed value logs
    // "Cannot parse userSessionIdHex:" and gives an empty id.
    static TalmexUserSessionIdCookie getFrom(const HttpRequest* request);
    // One "Set-Cookie": HttpOnly, Secure, SameSite=Strict, Path=/api/v1.
    void writeTo(HttpResponse* response) const;

private:
    QByteArray m_userSessionId;
};
