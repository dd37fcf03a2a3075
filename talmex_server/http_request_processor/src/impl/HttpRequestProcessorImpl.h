#pragma once

#include "HttpRequestProcessor.h"
#include "impl/FairQueue.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>

class HttpRequest;
class HttpRequestContext;
class HttpServer;

namespace http_request_processor_impl {

class JsonRequestHandler;
class SocketTypeDetector;
class UserAuthResult;
class UserAuthenticator;
class WebSocketServer;

// The largest body of declared length a call may send (the kit ends the
// connection beyond it); multipart uploads have their own limit.
constexpr qint64 kMaxJsonBodyLength = 4 * 1024 * 1024;
// The log-in's body, read before any credentials are known.
constexpr qint64 kMaxLoginBodyLength = 16 * 1024;
// How long one pass of the event loop goes on starting web API calls: at
// least one call starts, and no read after this time (the call under way when
// it passes is finished).
constexpr qint64 kApiCallSliceNanos = 250 * 1000;
// Calls that write may start until this time of the pass: the writes of a
// pass are committed together, and a commit per few writes would cost more
// than the writes.
constexpr qint64 kApiWriteSliceNanos = 2 * 1000 * 1000;
// How many checked Basic credentials and web API tokens the fair queue knows
// the user of; all are forgotten when one more comes.
constexpr qsizetype kMaxRememberedCredentials = 4096;

// Owns the HTTP server of the kit and the authenticator. Every request gets
// the shared headers; OPTIONS is answered at once; paths under "/api/v" go
// through authentication (except log-in) to the handler of the first
// matching route; every other path is a static page.
class HttpRequestProcessorImpl final : public HttpRequestProcessor {
    Q_OBJECT
public:
    HttpRequestProcessorImpl(TalmexServer* server, NetworkMessageProcessor* networkMessageProcessor,
                             const QString& webRootDir, QObject* parent);

    HttpServer* httpServer() const { return m_httpServer; }
    void setUploadFolder(const QString& folder) override;
    WebSocketServer* webSocketServer() const { return m_webSocketServer; }

    // The handler of the first route that matches, after log-in; null when
    // none does.
    static JsonRequestHandler* createRouteHandler(const HttpRequest* request);

public Q_SLOTS:
    void handleTcpSocket(QTcpSocket* tcpSocket) override;

private Q_SLOTS:
    void onHttpRequest(HttpRequestContext* context);
    // Before the body of a request is read: a call whose credentials fail,
    // and any body outside the web API, is answered without reading the
    // body; the log-in's body is bounded.
    void onHttpRequestHeaders(HttpRequestContext* context);

private:
    // Web API calls run in slices of the event loop, kApiCallSliceNanos
    // each: a call starts at once while the slice has time, else it waits in
    // a queue for the next pass. A burst of calls on many connections then
    // lets what came meanwhile (a binary client's message, an answer written
    // aside) in between slices instead of behind the whole burst. The calls
    // wait per caller and are taken caller after caller, so one user's calls
    // on many connections delay another user's call by at most one call per
    // user with calls waiting. The calls of one connection keep their order
    // (the kit hands on a connection's next request only once the answer
    // before it is ready).
    void queueApiRequest(HttpRequestContext* context);

public:
    // Whose call it is, as far as it is known before authentication: the
    // user of a live session (cookie or Bearer) or of Basic credentials or a
    // web API token that authentication accepted before, whichever the call
    // uses; else the user name of Basic credentials, the credential or the
    // peer address.
    QByteArray callerOf(const HttpRequest* request) const;

private:
    // The caller of a call whose user is not known; *userSessionId gets the
    // session id the call names (cookie or Bearer), *digest what a Basic
    // credential or a web API token is remembered by (empty for none).
    static QByteArray credentialsOf(const HttpRequest* request, QByteArray* userSessionId, QByteArray* digest);
    // After authentication: the user that Basic credentials or a web API
    // token opened, for callerOf.
    void rememberCaller(const HttpRequest* request, const UserAuthResult& result);
    // Whether the open slice has time left for the call (null: a dropped
    // exchange); opens one when none is open (the first call of a slice
    // always starts).
    bool hasApiSliceTime(const HttpRequestContext* context);
    void scheduleQueuedApiRequests();
    // The event loop has come round: the slice ends, and the queued calls
    // run in a new one.
    void runQueuedApiRequests();
    void processApiRequest(HttpRequestContext* context);
    // The rest of the call once authentication has answered (at once, or
    // once the directory server has checked Basic credentials).
    void processAuthenticatedApiRequest(HttpRequestContext* context, const UserAuthResult& result);

    TalmexServer* m_server;
    NetworkMessageProcessor* m_networkMessageProcessor;
    QString m_webRootDir;
    HttpServer* m_httpServer;
    UserAuthenticator* m_userAuthenticator;
    SocketTypeDetector* m_socketTypeDetector;
    WebSocketServer* m_webSocketServer;
    // Dropped exchanges (the connection closed) stay as null entries.
    FairQueue<QPointer<HttpRequestContext>> m_queuedApiRequests;
    bool m_isApiRunScheduled = false;
    // Invalid while no slice is open.
    QElapsedTimer m_apiSlice;
    // By credentialsOf's digest.
    QHash<QByteArray, qint64> m_userIdsOfCredentials;
};

} // namespace http_request_processor_impl
