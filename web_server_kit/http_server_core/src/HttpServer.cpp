#include "HttpServer.h"

#include "HttpRequestContext.h"
#include "HttpSession.h"
#include "HttpSessionPool.h"
#include "impl/ServerSocketHandler.h"

HttpServer::HttpServer(QObject* parent)
    : QObject(parent)
    , m_httpSessionPool(new HttpSessionPool(this))
{
}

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
    auto* handler = new http_server_core_impl::ServerSocketHandler(socket, this);
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequest, this, &HttpServer::httpRequest);
    connect(handler, &http_server_core_impl::ServerSocketHandler::httpRequestHeaders, this,
            &HttpServer::httpRequestHeaders);
}
