#pragma once

#include "HttpCookie.h"
#include "HttpHeaders.h"
#include "HttpMethod.h"
#include "HttpMultipartFormBodyPart.h"
#include "HttpParameters.h"

#include <QHostAddress>
#include <QObject>

// What one request carries, as the reader has taken it apart.
struct HttpRequestData {
    // The address of the client the request came from, taken when it was
    // read: the request may outlive its connection (a call that waits for
    // its turn, or for another server's answer), and reaches no socket.
    QHostAddress m_peerAddress;
    HttpMethod m_method;
    QString m_path;
    QString m_uri;
    HttpHeaders m_headers;
    HttpParameters m_queryParameters;
    HttpCookies m_cookies;
    QByteArray m_messageBody;
    QString m_multipartBoundary;
    QList<HttpMultipartFormBodyPart> m_multipartParts;
};

// One received request, read-only for the application. The path is the uri up
// to its first "?", not percent-decoded.
class HttpRequest : public QObject {
    Q_OBJECT
public:
    explicit HttpRequest(const HttpRequestData& data, QObject* parent = nullptr);

    // Null when the connection was no network socket.
    const QHostAddress& peerAddress() const { return m_data.m_peerAddress; }
    HttpMethod method() const { return m_data.m_method; }
    const QString& path() const { return m_data.m_path; }
    const QString& uri() const { return m_data.m_uri; }
    const HttpHeaders& headers() const { return m_data.m_headers; }
    const HttpParameters& queryParameters() const { return m_data.m_queryParameters; }
    const HttpCookies& cookies() const { return m_data.m_cookies; }
    const QByteArray& messageBody() const { return m_data.m_messageBody; }
    const QString& multipartBoundary() const { return m_data.m_multipartBoundary; }
    const QList<HttpMultipartFormBodyPart>& multipartParts() const { return m_data.m_multipartParts; }

    QString toString() const;

private:
    HttpRequestData m_data;
};
