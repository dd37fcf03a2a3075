#include "impl/HttpRequestProcessorImpl.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "HttpServer.h"
#include "TalmexServer.h"
#include "TalmexUserSessionIdCookie.h"
#include "impl/ApiRoute.h"
#include "impl/JsonResponse.h"
#include "impl/RequestOrigin.h"
#include "impl/StaticWebResources.h"
#include "impl/UserAuthenticator.h"
#include "impl/handlers/JsonRequestHandlers.h"
#include "impl/handlers/ShareFilesJsonRequestHandler.h"
#include "impl/websockets/SocketTypeDetector.h"
#include "impl/websockets/WebSocketServer.h"
#include "misc/OutputBudget.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

#include <QAbstractSocket>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpSocket>


HttpRequestProcessor* HttpRequestProcessor::create(TalmexServer* server, NetworkMessageProcessor* networkMessageProcessor,
                                                   const QString& webRootDir, QObject* parent)
{
    return new http_request_processor_impl::HttpRequestProcessorImpl(server, networkMessageProcessor, webRootDir,
                                                                     parent);
}

namespace http_request_processor_impl {

namespace {

// Opened with a WebSocket upgrade; any other request of it is answered 426.
const QString kEventStreamPath = QStringLiteral("/api/v1/events");

bool isApiPath(const HttpRequest* request)
{
    return request->path().startsWith(QLatin1String("/api/v"));
}

template <typename HandlerT>
JsonRequestHandler* newHandler()
{
    return new HandlerT();
}

// The authenticated routes in the order they are tried; log-in comes first
// and without authentication.
struct RouteEntry {
    const ApiRoute& (*m_route)();
    JsonRequestHandler* (*m_create)();
};

constexpr RouteEntry kAuthenticatedRoutes[] = {
    {api_routes::serverHealth, newHandler<GetServerHealthJsonRequestHandler>},
    {api_routes::rooms, newHandler<GetRoomsJsonRequestHandler>},
    {api_routes::users, newHandler<GetUsersJsonRequestHandler>},
    {api_routes::postTextMessage, newHandler<PostTextMessageJsonRequestHandler>},
    {api_routes::getTextMessages, newHandler<GetTextMessagesJsonRequestHandler>},
    {api_routes::deleteTextMessage, newHandler<DeleteTextMessageJsonRequestHandler>},
    {api_routes::readTextMessage, newHandler<ReadTextMessageJsonRequestHandler>},
    {api_routes::logout, newHandler<PostLogoutJsonRequestHandler>},
    {api_routes::status, newHandler<GetStatusJsonRequestHandler>},
    {api_routes::getComments, newHandler<GetCommentsJsonRequestHandler>},
    {api_routes::postComment, newHandler<PostCommentJsonRequestHandler>},
    {api_routes::getAttachment, newHandler<GetAttachmentJsonRequestHandler>},
    {api_routes::getUserThumbnail, newHandler<GetUserThumbnailRequestHandler>},
    {api_routes::shareFiles, newHandler<ShareFilesJsonRequestHandler>},
};

// The headers every answer carries; no origin is ever allowed by name.
void prepareResponse(HttpResponse* response)
{
    HttpHeaders& headers = response->headers();
    headers.set(QStringLiteral("Access-Control-Allow-Headers"),
                QStringLiteral("Authorization, Origin, X-Requested-With, Content-Type, Accept, X-Filter"));
    headers.set(QStringLiteral("Access-Control-Allow-Methods"), QStringLiteral("HEAD, GET, OPTIONS, POST, PUT, DELETE"));
    headers.set(QStringLiteral("Cache-Control"), QStringLiteral("private, max-age=0, s-maxage=0, no-cache, no-store"));
    headers.remove(QStringLiteral("Set-Cookie"));
}

bool changesSomething(const HttpRequest* request)
{
    const HttpMethod method = request->method();
    return method != HttpMethod::Get && method != HttpMethod::Head && method != HttpMethod::Options;
}

// A call that changes something comes from no page or from a page of this
// server: a browser names the page of every such call in "Origin". An OK
// answer when the call may go on.
JsonResponse foreignPageRefusal(const HttpRequest* request)
{
    const HttpHeaders& headers = request->headers();
    if (changesSomething(request)
        && isForeignOrigin(headers.value(QStringLiteral("Origin")), headers.value(QStringLiteral("Host"))))
        return JsonResponse(403, QStringLiteral("Requests of pages of other origins are refused"));
    return JsonResponse();
}

// A call that changes something brings its body as the call reads it: JSON
// (or no body at all), or multipart for share-files. A page of another origin
// can send form and text bodies with the user's cookie without asking first;
// JSON it cannot.
JsonResponse bodyTypeRefusal(const HttpRequest* request)
{
    if (!changesSomething(request))
        return JsonResponse();
    const HttpHeaders& headers = request->headers();
    if (api_routes::shareFiles().matches(request)) {
        if (!headers.isMultipartFormData())
            return JsonResponse(415, QStringLiteral("Content-Type must be multipart/form-data"));
        return JsonResponse();
    }
    const QString contentType = headers.contentType();
    const bool isJson = contentType.section(QLatin1Char(';'), 0, 0).trimmed().compare(
                            QLatin1String("application/json"), Qt::CaseInsensitive) == 0;
    const bool hasBody = headers.contentLength() > 0 || headers.contains(QStringLiteral("Transfer-Encoding"));
    if (contentType.isNull() ? hasBody : !isJson)
        return JsonResponse(415, QStringLiteral("Content-Type must be application/json"));
    return JsonResponse();
}

bool isEventStreamPath(const HttpRequest* request)
{
    return request->path() == kEventStreamPath;
}

// Whatever the method and credentials: the path serves the upgrade only.
void writeEventStreamRefusal(HttpResponse* response)
{
    response->headers().set(QStringLiteral("Upgrade"), QStringLiteral("websocket"));
    JsonResponse(426, QStringLiteral("The event stream is opened with a WebSocket upgrade")).writeTo(response);
}

void refuseBodyWith(HttpRequestContext* context, const JsonResponse& refusal)
{
    context->refuseBody();
    HttpResponse* response = context->httpResponse();
    prepareResponse(response);
    response->setContentType(QStringLiteral("application/json"));
    refusal.writeTo(response);
}

} // namespace

HttpRequestProcessorImpl::HttpRequestProcessorImpl(TalmexServer* server, NetworkMessageProcessor* networkMessageProcessor,
                                                   const QString& webRootDir, QObject* parent)
    : HttpRequestProcessor(parent)
    , m_server(server)
    , m_networkMessageProcessor(networkMessageProcessor)
    , m_webRootDir(webRootDir)
    , m_httpServer(new HttpServer(this))
    , m_userAuthenticator(new UserAuthenticator(server, this))
    , m_socketTypeDetector(new SocketTypeDetector(kEventStreamPath, this))
    , m_webSocketServer(new WebSocketServer(server, m_userAuthenticator, this))
{
    connect(m_socketTypeDetector, &SocketTypeDetector::newTcpSocketConnection, m_httpServer,
            &HttpServer::handleIncomingConnection);
    connect(m_socketTypeDetector, &SocketTypeDetector::newWebSocketConnection, m_webSocketServer,
            &WebSocketServer::takeOverSocket);
    HttpServerLimits limits = m_httpServer->limits();
    limits.m_maxMessageBodyLength = kMaxJsonBodyLength;
    limits.m_maxBodyBytesPerUser = server->config().maxRequestBodiesPerUser();
    limits.m_maxBodyBytesPerAddress = server->config().maxRequestBodiesPerAddress();
    m_httpServer->setLimits(limits);
    m_httpServer->setOutputBudget(server->outputBudget());
    connect(m_httpServer, &HttpServer::httpRequest, this, &HttpRequestProcessorImpl::onHttpRequest);
    connect(m_httpServer, &HttpServer::httpRequestHeaders, this, &HttpRequestProcessorImpl::onHttpRequestHeaders,
            Qt::DirectConnection);
}

void HttpRequestProcessorImpl::setUploadFolder(const QString& folder)
{
    m_httpServer->setUploadFolder(folder);
}

void HttpRequestProcessorImpl::handleTcpSocket(QTcpSocket* tcpSocket)
{
    // An answer's last small segment must not wait for the client to
    // acknowledge the one before (which it delays): every web answer and
    // event goes out at once.
    tcpSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Counted against its address from now until it goes, whether it turns
    // out to carry plain HTTP or the event stream.
    if (m_httpServer->admitConnection(tcpSocket))
        m_socketTypeDetector->detect(tcpSocket);
}

JsonRequestHandler* HttpRequestProcessorImpl::createRouteHandler(const HttpRequest* request)
{
    for (const RouteEntry& entry : kAuthenticatedRoutes) {
        if (entry.m_route().matches(request))
            return entry.m_create();
    }
    return nullptr;
}

void HttpRequestProcessorImpl::onHttpRequestHeaders(HttpRequestContext* context)
{
    // Before credentials only the log-in's small body is read; static pages
    // take none (nor does OPTIONS: the kit drops a body of a method that
    // takes none without asking).
    const HttpRequest* request = context->httpRequest();
    if (!isApiPath(request)) {
        refuseBodyWith(context, JsonResponse(413, QStringLiteral("A static page takes no request body")));
        return;
    }
    // Answered 426 whoever asks; a small body is read past, so that the
    // connection serves on.
    if (isEventStreamPath(request)) {
        context->limitBodyLength(kMaxLoginBodyLength);
        return;
    }
    if (const JsonResponse refusal = foreignPageRefusal(request); !refusal.isOk()) {
        refuseBodyWith(context, refusal);
        return;
    }
    if (api_routes::login().matches(request)) {
        context->limitBodyLength(kMaxLoginBodyLength);
        if (const JsonResponse refusal = bodyTypeRefusal(request); !refusal.isOk())
            refuseBodyWith(context, refusal);
        return;
    }
    // No byte of the body is read before the credentials are known to be
    // good, which may take the directory server's answer.
    context->deferBodyDecision();
    const QPointer<HttpRequestProcessorImpl> self(this);
    m_userAuthenticator->authenticate(request, context, [self, context](const UserAuthResult& result) {
        if (!self)
            return;
        const HttpRequest* request = context->httpRequest();
        self->rememberCaller(request, result);
        if (!result.isSuccess()) {
            context->refuseBody();
            HttpResponse* response = context->httpResponse();
            prepareResponse(response);
            response->setContentType(QStringLiteral("application/json"));
            result.writeTo(response);
        } else if (const JsonResponse refusal = bodyTypeRefusal(request); !refusal.isOk()) {
            refuseBodyWith(context, refusal);
        } else {
            // The body, while it is held, counts for the user as well as for
            // the address.
            context->setChargedUser(OutputBudget::userName(result.user().userId()));
        }
        context->decideBody();
    });
}

void HttpRequestProcessorImpl::onHttpRequest(HttpRequestContext* context)
{
    HttpResponse* response = context->httpResponse();
    prepareResponse(response);
    const HttpRequest* request = context->httpRequest();
    if (request->method() == HttpMethod::Options) {
        response->setMessageBody(QByteArray());
        return;
    }
    if (isApiPath(request)) {
        queueApiRequest(context);
        return;
    }
    if (!serveStaticResource(context, m_webRootDir)) {
        response->setStatusCode(404);
        response->setMessageBody(QByteArray());
    }
}

void HttpRequestProcessorImpl::queueApiRequest(HttpRequestContext* context)
{
    // Reads and writes alike wait for the slice: a flood of heavy writes on
    // many connections runs a slice's worth per pass, not all of them at
    // once. Nothing overtakes a queued call.
    if (m_queuedApiRequests.isEmpty() && hasApiSliceTime(context)) {
        processApiRequest(context);
        return;
    }
    m_queuedApiRequests.append(callerOf(context->httpRequest()), context);
    scheduleQueuedApiRequests();
}

namespace {

// The digest a checked credential is remembered by: the decoded Basic name
// and password, or a web API token's bytes.
QByteArray credentialDigest(char kind, const QByteArray& credential)
{
    return kind + QCryptographicHash::hash(credential, QCryptographicHash::Sha256);
}

} // namespace

QByteArray HttpRequestProcessorImpl::callerOf(const HttpRequest* request) const
{
    QByteArray userSessionId;
    QByteArray digest;
    const QByteArray anonymous = credentialsOf(request, &userSessionId, &digest);
    if (!userSessionId.isEmpty()) {
        if (const UserSession* session = m_server->userSessionPool()->findByUserSessionId(userSessionId))
            return "u" + QByteArray::number(session->userId());
    }
    if (const qint64 userId = m_userIdsOfCredentials.value(digest, -1); !digest.isEmpty() && userId != -1)
        return "u" + QByteArray::number(userId);
    return anonymous;
}

QByteArray HttpRequestProcessorImpl::credentialsOf(const HttpRequest* request, QByteArray* userSessionId,
                                                    QByteArray* digest)
{
    const QString header = request->headers().value(QStringLiteral("Authorization"));
    if (header.isEmpty()) {
        *userSessionId = TalmexUserSessionIdCookie::getFrom(request).userSessionId();
        if (!userSessionId->isEmpty())
            return "s" + *userSessionId;
        return "a" + request->peerAddress().toString().toLatin1();
    }
    // Read as authentication reads it: a credential spelt with other blanks
    // is the same caller.
    QString scheme;
    QString credentialsText;
    if (!UserAuthenticator::splitAuthorizationHeader(header, &scheme, &credentialsText))
        return "h" + header.toLatin1();
    if (scheme.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0) {
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(credentialsText.toUtf8(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return "h" + header.toLatin1();
        *digest = credentialDigest('p', decoded.decoded);
        return "n" + decoded.decoded.left(decoded.decoded.indexOf(':')).toLower();
    }
    if (scheme.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) == 0
        && UserAuthenticator::decodeToken(credentialsText, userSessionId)) {
        *digest = credentialDigest('t', *userSessionId);
        return "s" + *userSessionId;
    }
    return "h" + header.toLatin1();
}

void HttpRequestProcessorImpl::rememberCaller(const HttpRequest* request, const UserAuthResult& result)
{
    // Sessions are found by their id as they stand.
    if (!result.isSuccess() || !result.userSessionId().isEmpty())
        return;
    QByteArray userSessionId;
    QByteArray digest;
    credentialsOf(request, &userSessionId, &digest);
    if (digest.isEmpty() || m_userIdsOfCredentials.contains(digest))
        return;
    if (m_userIdsOfCredentials.size() >= kMaxRememberedCredentials)
        m_userIdsOfCredentials.clear();
    m_userIdsOfCredentials.insert(digest, result.user().userId());
}

bool HttpRequestProcessorImpl::hasApiSliceTime(const HttpRequestContext* context)
{
    if (!m_apiSlice.isValid()) {
        m_apiSlice.start();
        // The slice ends when the event loop comes round.
        scheduleQueuedApiRequests();
        return true;
    }
    const HttpMethod method = context != nullptr ? context->httpRequest()->method() : HttpMethod::Get;
    const bool isRead = method == HttpMethod::Get || method == HttpMethod::Head;
    return m_apiSlice.nsecsElapsed() < (isRead ? kApiCallSliceNanos : kApiWriteSliceNanos);
}

void HttpRequestProcessorImpl::scheduleQueuedApiRequests()
{
    if (m_isApiRunScheduled)
        return;
    m_isApiRunScheduled = true;
    QMetaObject::invokeMethod(this, &HttpRequestProcessorImpl::runQueuedApiRequests, Qt::QueuedConnection);
}

void HttpRequestProcessorImpl::runQueuedApiRequests()
{
    m_isApiRunScheduled = false;
    m_apiSlice.invalidate();
    while (!m_queuedApiRequests.isEmpty() && hasApiSliceTime(m_queuedApiRequests.peekNext())) {
        const QPointer<HttpRequestContext> context = m_queuedApiRequests.takeNext();
        if (context)
            processApiRequest(context);
    }
}

void HttpRequestProcessorImpl::processApiRequest(HttpRequestContext* context)
{
    HttpResponse* response = context->httpResponse();
    response->setContentType(QStringLiteral("application/json"));
    const HttpRequest* request = context->httpRequest();
    if (isEventStreamPath(request)) {
        writeEventStreamRefusal(response);
        return;
    }
    // A call without a body comes here without passing the check of its
    // headers.
    if (const JsonResponse refusal = foreignPageRefusal(request); !refusal.isOk()) {
        refusal.writeTo(response);
        return;
    }
    if (api_routes::login().matches(request)) {
        if (const JsonResponse refusal = bodyTypeRefusal(request); !refusal.isOk()) {
            refusal.writeTo(response);
            return;
        }
        auto* handler = new PostLoginJsonRequestHandler();
        handler->init(-1, QByteArray(), context, m_networkMessageProcessor);
        handler->run();
        return;
    }
    const QPointer<HttpRequestProcessorImpl> self(this);
    m_userAuthenticator->authenticate(request, context, [self, context](const UserAuthResult& result) {
        if (self)
            self->processAuthenticatedApiRequest(context, result);
    });
}

void HttpRequestProcessorImpl::processAuthenticatedApiRequest(HttpRequestContext* context, const UserAuthResult& result)
{
    HttpResponse* response = context->httpResponse();
    const HttpRequest* request = context->httpRequest();
    rememberCaller(request, result);
    if (!result.isSuccess()) {
        result.writeTo(response);
        return;
    }
    if (const JsonResponse refusal = bodyTypeRefusal(request); !refusal.isOk()) {
        refusal.writeTo(response);
        return;
    }
    JsonRequestHandler* handler = createRouteHandler(request);
    if (handler == nullptr) {
        JsonResponse::badRequest(QStringLiteral("Wrong request path")).writeTo(response);
        return;
    }
    handler->init(result.user().userId(), result.userSessionId(), context, m_networkMessageProcessor);
    handler->run();
}

} // namespace http_request_processor_impl
