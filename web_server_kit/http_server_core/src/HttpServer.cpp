#include "HttpServer.h"

#include "HttpRequestContext.h"
#include "HttpSession.h"
#include "HttpSessionPool.h"
#include "impl/PeerConnectionTable.h"
#include "impl/ServerSocketHandler.h"

#include <QTcpSocket>

HttpServer::HttpServer(QObject* parent)
    : QObject(parent)
    , m_httpSessionPool(new HttpSessionPool(this))
    , m_peerConnections(std::make_unique<http_server_core_impl::PeerConnectionTable>())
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

void HttpServer::handleIncomingConnection(QTcpSocket* socket)
{
    if (socket == nullptr)
        return;
    const QString peer = http_server_core_impl::PeerConnectionTable::peerName(socket->peerAddress());
    std::shared_ptr<PeerRecordLimiter> limiter = m_peerConnections->admit(peer, m_limits.m_maxConnectionsPerPeer);
    if (!limiter) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* handler = new http_server_core_impl::ServerSocketHandler(socket, this, peer, limiter);
    connect(handler, &QObject::destroyed, this, [this, peer] { m_peerConnections->release(peer); });
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequest, this, &HttpServer::httpRequest);
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequestHeaders, this,
            &HttpServer::httpRequestHeaders);
}
