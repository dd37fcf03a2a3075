#pragma once

#include "HttpHeaders.h"
#include "HttpResponseStatusCode.h"

#include <QObject>

class HttpCookie;
class QIODevice;

// The answer to one request: status, headers and an optional body device.
// It becomes ready (and is then written by the kit) when a body is set.
class HttpResponse : public QObject {
    Q_OBJECT
public:
    // Status 200, the header "Connection: keep-alive", no body.
    explicit HttpResponse(QObject* parent = nullptr);

    HttpResponseStatusCode statusCode() const { return m_statusCode; }
    void setStatusCode(HttpResponseStatusCode statusCode) { m_statusCode = statusCode; }
    HttpHeaders& headers() { return m_headers; }
    const HttpHeaders& headers() const { return m_headers; }
    // Owned by the response; null without a body.
    QIODevice* messageBody() const { return m_messageBody; }

    void setContentType(const QString& contentType);
    // One "Set-Cookie" header per cookie.
    void addCookie(const HttpCookie& cookie);

    // A copy of the bytes becomes the body; then responseReady.
    void setMessageBody(const QByteArray& body);
    // The open device becomes the body (the response adopts it); an
    // "application/octet-stream" file body gets an "ETag". A device that is
    // not open is refused with status 500 and no body. A null device changes
    // nothing and announces nothing.
    void setMessageBody(QIODevice* device);

    bool isReady() const { return m_isReady; }

    // "HTTP/1.1 <code> <phrase>", without a line end.
    QByteArray statusLine() const;

Q_SIGNALS:
    void responseReady();

private:
    void dropMessageBody();
    void announceReady();

    HttpResponseStatusCode m_statusCode;
    HttpHeaders m_headers;
    QIODevice* m_messageBody = nullptr;
    bool m_isReady = false;
};
