#pragma once

#include "HttpServerLimits.h"

#include <QObject>

#include <memory>

class HttpRequest;
class HttpRequestContext;
class HttpSession;
class HttpSessionPool;
class OutputBudget;
class QTcpSocket;

namespace http_server_core_impl {
class PeerConnectionTable;
class RequestBodyBudget;
}

// The HTTP/1.1 server kit's face: it takes over sockets that are already
// accepted (and, for TLS, handshaken) and announces every complete request.
// It owns no listening socket.
class HttpServer : public QObject {
    Q_OBJECT
public:
    explicit HttpServer(QObject* parent = nullptr);
    ~HttpServer() override;

    HttpSessionPool* httpSessionPool() const { return m_httpSessionPool; }

    // Applies to connections handed over afterwards.
    void setLimits(const HttpServerLimits& limits) { m_limits = limits; }
    const HttpServerLimits& limits() const { return m_limits; }
    // The folder that holds the part files of multipart uploads while their
    // requests live; empty (the default) for the system's temporary folder.
    // Applies to connections handed over afterwards.
    void setUploadFolder(const QString& folder) { m_uploadFolder = folder; }
    const QString& uploadFolder() const { return m_uploadFolder; }
    // The budget the answers a connection holds unsent are charged to, by
    // its address and by the user of its latest answer (see
    // HttpRequestContext::setChargedUser); a connection it drops is reset.
    // None (the default) bounds nothing beyond each connection's own bound.
    // Applies to connections handed over afterwards.
    void setOutputBudget(std::shared_ptr<OutputBudget> budget) { m_outputBudget = std::move(budget); }
    const std::shared_ptr<OutputBudget>& outputBudget() const { return m_outputBudget; }

    virtual HttpSession* createHttpSession();
    // Called for every request; the context becomes the parent of the request.
    virtual HttpRequestContext* createHttpRequestContext(HttpRequest* request);

    // Counts the socket among its peer address's connections until it is
    // destroyed, whatever serves it meanwhile and on whichever thread it
    // ends; counting a socket again does nothing. False when the address
    // already has the most connections the limits allow: the socket is then
    // closed and deleted.
    bool admitConnection(QTcpSocket* socket);

public Q_SLOTS:
    // Takes ownership of the socket; bytes already buffered in it are read as
    // the start of the first request. A socket not counted yet is admitted
    // first (closed at once over the limit). A socket whose peer may have
    // closed its side before the hand-over says so through an invokable
    // isPeerClosed().
    void handleIncomingConnection(QTcpSocket* socket);

Q_SIGNALS:
    // A complete request. The receiver fills ctx's response and sets its body.
    void httpRequest(HttpRequestContext* ctx);
    // The headers of a request with a body, before any of the body is read.
    // A receiver (connected directly) may call ctx->refuseBody(), and may make
    // ctx's response ready with the answer to send before closing; or it may
    // put its decision off (ctx->deferBodyDecision()). The context is deleted
    // once the body is decided on; its request carries no body.
    void httpRequestHeaders(HttpRequestContext* ctx);

private:
    HttpSessionPool* m_httpSessionPool;
    HttpServerLimits m_limits;
    QString m_uploadFolder;
    std::shared_ptr<OutputBudget> m_outputBudget;
    // Shared with the sockets it counts, which may outlive the server.
    std::shared_ptr<http_server_core_impl::PeerConnectionTable> m_peerConnections;
    // Shared with the requests holding bodies, which may outlive it too.
    std::shared_ptr<http_server_core_impl::RequestBodyBudget> m_requestBodies;
};
