/*
 * Sets up what every handed-over connection shares: the session pool, plus the per-peer connection
 * table and the request-body budget, which are held by shared pointers. It then admits each socket
 * against the per-peer limit and gives it to a socket handler whose request signals are re-emitted
 * as the server's own.
 */
#include "HttpServer.h"

#include "HttpRequestContext.h"
#include "HttpSession.h"
#include "HttpSessionPool.h"
#include "impl/PeerConnectionTable.h"
#include "impl/RequestBodyBudget.h"
#include "impl/ServerSocketHandler.h"

#include <QTcpSocket>

HttpServer::HttpServer(QObject* parent)
    : QObject(parent)
    , m_httpSessionPool(new HttpSessionPool(this))
    , m_peerConnections(std::make_shared<http_server_core_impl::PeerConnectionTable>())
    , m_requestBodies(std::make_shared<http_server_core_impl::RequestBodyBudget>())
{
}

HttpServer::~HttpServer() = default;

HttpSession* HttpServer::createHttpSession()
{
    return new HttpSession();
}

HttpRequestContext* HttpServer::createHttpRequestContext(HttpRequest* request)
{
    return new HttpRequestContext(this, request);
}

bool HttpServer::admitConnection(QTcpSocket* socket)
{
    if (m_peerConnections->admit(socket, m_limits.m_maxConnectionsPerPeer))
        return true;
    // abort() drops the connection at once without writing anything pending. The socket is deleted
    // later, so the caller must not use it after false.
    socket->abort();
    socket->deleteLater();
    return false;
}

void HttpServer::handleIncomingConnection(QTcpSocket* socket)
{
    if (socket == nullptr || !admitConnection(socket))
        return;
    const QString peer = http_server_core_impl::PeerConnectionTable::countedPeer(socket);
    auto* handler = new http_server_core_impl::ServerSocketHandler(socket, this, peer,
                                                                   m_peerConnections->recordLimiter(peer), m_requestBodies);
    // Signal-to-signal connections pass each handler's requests on unchanged.
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequest, this, &HttpServer::httpRequest);
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequestHeaders, this,
            &HttpServer::httpRequestHeaders);
}
