#pragma once

#include "HttpRequestContext.h"
#include "HttpServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QSslSocket;
class TcpListener;

namespace http_test {

// A small application on the kit, served over TLS on a loopback port. Like
// the server core it hands a socket over once its first bytes are there.
//   /json            {"ok":true}
//   /echo            the request as JSON (method, path, query, cookies,
//                    headers, body, multipart parts)
//   /file            FILE (100 bytes) as application/octet-stream
//   /text-file       the same file as text/plain
//   /missing-file    a file that cannot be opened
//   /later           answered 300 ms later
//   /close-later     answered 300 ms later with "Connection: close"
//   /hold            never answered
//   /status404       404 with a body
//   /answer-and-delete  answers 400,000 bytes, then deletes the context
//   /bytes?n=N       N bytes of 'b'
//   /cookie          sets the session cookie
//   /reflect         the query's h as header X-Reflect, its c as cookie c
//   /refuse*         bodies refused after the headers; /refuse-answer also
//                    answers 401
// A request's header X-User names the user its body counts for.
// "X-Decide-Later: admit" or "refuse" has the body decided on 300 ms after
// its headers (the user named only then); "wait": when the test says.
class HttpTestApp : public QObject {
    Q_OBJECT
public:
    explicit HttpTestApp(const HttpServerLimits& limits = HttpServerLimits());
    ~HttpTestApp() override;

    quint16 port() const;
    QString url(const QString& path) const;
    const QString& filePath() const { return m_filePath; }
    static QByteArray fileContent();

    void setUploadFolder(const QString& folder) { m_server.setUploadFolder(folder); }
    int requestCount() const { return m_requestCount; }
    int headerCount() const { return m_headerCount; }
    // The context of the last /hold request, null once the kit deleted it.
    HttpRequestContext* heldContext() const { return m_heldContext; }
    // Bodies of "X-Decide-Later: wait" not decided on yet; admits them.
    int waitingBodyCount() const;
    void admitWaitingBodies();
    // The time the sockets accepted from now on give a closed peer's requests
    // to be answered (the socket's own 30 s unless set), so that tests of what
    // happens when it is up need not wait it out.
    void setPeerCloseAnswerTimeout(int millis) { m_peerCloseAnswerTimeoutMillis = millis; }
    int peerCloseAnswerTimeout() const;

private:
    void onNewConnection(QTcpSocket* socket);
    void onHttpRequest(HttpRequestContext* ctx);
    void onHttpRequestHeaders(HttpRequestContext* ctx);

    std::unique_ptr<TcpListener> m_listener;
    HttpServer m_server;
    QString m_filePath;
    int m_requestCount = 0;
    int m_headerCount = 0;
    QPointer<HttpRequestContext> m_heldContext;
    QList<QPointer<HttpRequestContext>> m_waitingBodies;
    int m_peerCloseAnswerTimeoutMillis = -1;
};

struct CurlResult {
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
};
// Runs curl (TLS, certificate not checked, HTTP/1.1) while the event loop runs.
CurlResult runCurl(const QStringList& args, int timeoutMs = 20000);

struct RawResponse {
    int statusCode = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
    QByteArrayList headerNames() const;
};
// Splits "HTTP/1.1 ..." responses with Content-Length bodies; a HEAD answer
// has no body whatever its Content-Length, so headOnly counts them.
QList<RawResponse> parseResponses(const QByteArray& bytes, int headOnly = 0);

// A TLS client for what curl will not send.
class RawTlsClient {
public:
    explicit RawTlsClient(quint16 port);
    ~RawTlsClient();

    bool isEncrypted() const;
    void send(const QByteArray& bytes);
    // Sends one byte at a time, each in its own TLS record.
    void sendByteByByte(const QByteArray& bytes);
    // Pumps the event loop until the connection closes.
    bool waitForClosed(int timeoutMs = 5000);
    bool waitForResponses(int count, int timeoutMs = 5000);
    bool isClosed() const;
    void disconnect();
    // Bytes the client takes from the connection ahead of received(); 0 for
    // no bound.
    void setReadBufferSize(qint64 size);
    QByteArray received();

private:
    std::unique_ptr<QSslSocket> m_socket;
    QByteArray m_received;
};

} // namespace http_test
