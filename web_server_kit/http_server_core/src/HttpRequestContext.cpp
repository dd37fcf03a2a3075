/*
 * Ties one exchange together: the context is a child of the server, the request and a new response
 * become its children, and the response's readiness is re-emitted as the context's own.
 */
#include "HttpRequestContext.h"

#include "HttpRequest.h"
#include "HttpResponse.h"
#include "HttpServer.h"

HttpRequestContext::HttpRequestContext(HttpServer* server, HttpRequest* request)
    : QObject(server)
    , m_httpServer(server)
    , m_httpRequest(request)
    , m_httpResponse(new HttpResponse(this))
{
    if (m_httpRequest != nullptr)
        m_httpRequest->setParent(this);
    connect(m_httpResponse, &HttpResponse::responseReady, this, &HttpRequestContext::responseReady);
}

void HttpRequestContext::decideBody()
{
    if (!isBodyDecisionPending())
        return;
    m_isBodyDecided = true;
    Q_EMIT bodyDecided();
}
