#include "impl/JsonRequestHandler.h"

#include "ClientInputBounds.h"
#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "NetworkMessage.h"
#include "NetworkMessageProcessor.h"
#include "RequestHandler.h"
#include "TalmexServer.h"
#include "engine/Engine.h"
#include "impl/ApiRoute.h"
#include "misc/OutputBudget.h"
#include "input_validators/AbstractInputValidator.h"

#include <QDebug>
#include <QJsonDocument>
#include <QThreadPool>

#include <utility>

namespace csp = client_server_protocol;

namespace http_request_processor_impl {

int JsonRequestHandler::s_answersWrittenAside = 0;

JsonRequestHandler::~JsonRequestHandler()
{
    releaseAsideSlot();
}

void JsonRequestHandler::releaseAsideSlot()
{
    if (std::exchange(m_holdsAsideSlot, false))
        --s_answersWrittenAside;
}

void JsonRequestHandler::init(qint64 userId, const QByteArray& userSessionId, HttpRequestContext* context,
                              NetworkMessageProcessor* networkMessageProcessor)
{
    m_userId = userId;
    m_userSessionId = userSessionId;
    m_context = context;
    // What the answer holds until the client takes it counts for the user.
    if (userId >= 0 && context != nullptr)
        context->setChargedUser(OutputBudget::userName(userId));
    if (context != nullptr)
        connect(context, &QObject::destroyed, this, [this] { m_isExchangeGone = true; });
    m_networkMessageProcessor = networkMessageProcessor;
}

TalmexServer* JsonRequestHandler::server() const
{
    return m_networkMessageProcessor != nullptr ? m_networkMessageProcessor->server() : nullptr;
}

Engine* JsonRequestHandler::engine() const
{
    TalmexServer* talmexServer = server();
    return talmexServer != nullptr ? talmexServer->engine() : nullptr;
}

HttpRequest* JsonRequestHandler::request() const
{
    return m_context ? m_context->httpRequest() : nullptr;
}

void JsonRequestHandler::start()
{
    const std::unique_ptr<csp::Request> protocolRequest = createRequest();
    if (!protocolRequest) {
        finish(JsonResponse::badRequest(m_requestRefusal));
        return;
    }
    // What a client may send is bounded on every road alike.
    if (const QString refusal = csp::clientInputBoundsRefusal(*protocolRequest); !refusal.isEmpty()) {
        qWarning().noquote() << refusal;
        finish(JsonResponse::badRequest(refusal));
        return;
    }
    bool isDenied = false;
    RequestHandler* requestHandler = tryCreateRequestHandler(*protocolRequest, m_userSessionId, &isDenied);
    if (requestHandler == nullptr) {
        // A room, message or attachment that does not exist is refused by
        // the permission check like one the caller may not reach.
        finish(isDenied ? JsonResponse::notFoundOrDenied(QStringLiteral("room, message or attachment"))
                        : JsonResponse::internalServerError(QStringLiteral("Cannot create RequestHandler for ")
                                                            + protocolRequest->type().name()));
        return;
    }
    // The log-in throttle counts failures per address on the web road too.
    if (const HttpRequest* httpRequest = request())
        requestHandler->setPeerAddress(httpRequest->peerAddress());
    // A call that changes something and answers in a later pass than its
    // writes must not report them as stored when their commit failed.
    if (Engine* storageEngine = engine(); storageEngine != nullptr && request() != nullptr
        && request()->method() != HttpMethod::Get && request()->method() != HttpMethod::Head)
        connect(storageEngine, &Engine::transactionCommitFailed, this, [this] { m_hasCommitFailedInCall = true; });
    connect(requestHandler, &RequestHandler::responseCreated, this, &JsonRequestHandler::onRequestHandlerResponse);
    connect(requestHandler, &RequestHandler::storageFailed, this, &JsonRequestHandler::onStorageFailed);
    // A handler that goes without answering (it emits nothing for a null
    // response) must not leave the call waiting for ever.
    connect(requestHandler, &QObject::destroyed, this, [this] {
        if (!m_isFinished && !m_isWritingAside)
            finish(JsonResponse::internalServerError(QString()));
    });
    startRequestHandler(requestHandler);
}

void JsonRequestHandler::run()
{
    runGuarded([this] { start(); });
}

void JsonRequestHandler::startRequestHandler(RequestHandler* requestHandler)
{
    try {
        requestHandler->start();
    } catch (const DataLayerException&) {
        requestHandler->deleteLater();
        throw;
    }
}

void JsonRequestHandler::onRequestHandlerResponse(csp::Response* response)
{
    runGuarded([this, response] { onResponseCreated(response); });
}

void JsonRequestHandler::failOnStorage(const DataLayerException& e)
{
    const HttpRequest* httpRequest = request();
    qCritical().noquote() << "Web request" << (httpRequest != nullptr ? httpRequest->path() : QString())
                          << "failed:" << e.toString();
    onStorageFailed();
}

void JsonRequestHandler::onStorageFailed()
{
    // An answer being written aside is dropped with the handler.
    m_isWritingAside = false;
    finish(JsonResponse::internalServerError(NetworkMessageProcessor::storageFailureText()));
}

RequestHandler* JsonRequestHandler::tryCreateRequestHandler(const csp::Request& protocolRequest,
                                                            const QByteArray& userSessionId, bool* isDenied) const
{
    if (m_networkMessageProcessor == nullptr)
        return nullptr;
    if (m_userId != -1) {
        const Permission permission = m_networkMessageProcessor->checkPermission(protocolRequest, m_userId);
        if (!permission.isGranted()) {
            // A client's own doing, not the server's failure.
            qWarning() << "Permission denied for" << protocolRequest.type().name() << ";" << permission.toString();
            if (isDenied != nullptr)
                *isDenied = true;
            return nullptr;
        }
    }
    RequestHandler* requestHandler = m_userId == -1
        ? m_networkMessageProcessor->createRequestHandler(protocolRequest)
        : m_networkMessageProcessor->createRequestHandler(protocolRequest, m_userId, userSessionId);
    if (requestHandler == nullptr)
        qCritical() << "Cannot create RequestHandler for" << protocolRequest.type().name();
    return requestHandler;
}

std::unique_ptr<csp::Request> JsonRequestHandler::createRequest()
{
    return nullptr;
}

QJsonObject JsonRequestHandler::toJson(const csp::Response&)
{
    return QJsonObject();
}

JsonResponse JsonRequestHandler::createJsonResponse(const csp::Response& response)
{
    return JsonResponse(toJson(response));
}

void JsonRequestHandler::onResponseCreated(csp::Response* response)
{
    if (response == nullptr || m_isFinished || m_isWritingAside) {
        delete response;
        return;
    }
    // Nobody waits for the answer any more: it is not made.
    if (!m_context) {
        delete response;
        finish(JsonResponse());
        return;
    }
    // No more answers are written aside than the pool has threads: beyond
    // that, this thread writes its own, and the calls behind it wait. Else
    // calls are answered faster than their texts are written, and the
    // responses waiting for a thread (a large page each) pile up with no
    // bound, uncounted until their texts are done.
    if (writesJsonResponseAside()
        && s_answersWrittenAside < QThreadPool::globalInstance()->maxThreadCount()) {
        // The handler is deleted only once finished, which waits for the text.
        m_isWritingAside = true;
        m_holdsAsideSlot = true;
        ++s_answersWrittenAside;
        // The response goes back with the text and is deleted here: its
        // records were allocated on this thread, and freeing them on a pool
        // thread would contend with this thread's allocations.
        QThreadPool::globalInstance()->start([this, owned = std::shared_ptr<const csp::Response>(response)]() mutable {
            JsonResponse jsonResponse;
            try {
                if (!m_isExchangeGone.load())
                    jsonResponse = createJsonResponse(*owned);
            } catch (const DataLayerException& e) {
                qCritical().noquote() << "Web answer failed:" << e.toString();
                jsonResponse = JsonResponse::internalServerError(NetworkMessageProcessor::storageFailureText());
            }
            QMetaObject::invokeMethod(
                this,
                [this, owned = std::move(owned), jsonResponse = std::move(jsonResponse)]() mutable {
                    releaseAsideSlot();
                    owned.reset();
                    finish(jsonResponse);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    const std::unique_ptr<const csp::Response> owned(response);
    finish(createJsonResponse(*owned));
}

void JsonRequestHandler::finish(const JsonResponse& jsonResponse)
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    deleteLater();
    if (!m_context)
        return;
    Engine* storageEngine = engine();
    if (storageEngine == nullptr) {
        jsonResponse.writeTo(m_context->httpResponse());
        return;
    }
    // The answer waits with the exchange, which the handler need not outlive.
    HttpRequestContext* context = m_context.data();
    const bool mayReportLostWrites = m_hasCommitFailedInCall && jsonResponse.isOk();
    storageEngine->runAfterCommitOutcome(context, [context, jsonResponse, mayReportLostWrites](bool isCommitted) {
        HttpResponse* httpResponse = context->httpResponse();
        if (isCommitted && !mayReportLostWrites) {
            jsonResponse.writeTo(httpResponse);
            return;
        }
        qCritical().noquote() << "Web request" << context->httpRequest()->path()
                              << "answered 500: the writes of its pass were not committed.";
        // A session the call made (its cookie) may be gone with the pass.
        httpResponse->headers().remove(QStringLiteral("Set-Cookie"));
        JsonResponse::internalServerError(NetworkMessageProcessor::storageFailureText()).writeTo(httpResponse);
    });
}

void JsonRequestHandler::finishWritten()
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    deleteLater();
}

bool JsonRequestHandler::pathId(const ApiRoute& route, qint64* id)
{
    const QStringList parts = route.match(request()).split(QLatin1Char('/'));
    if (parts.size() > 1 && stringToInt64(parts.at(1), id, 10))
        return true;
    m_requestRefusal = QStringLiteral("The id in the path is not a whole number within 64 bits");
    return false;
}

bool JsonRequestHandler::bodyObject(QJsonObject* object)
{
    const HttpRequest* httpRequest = request();
    if (httpRequest == nullptr)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(httpRequest->messageBody());
    if (document.isNull()) {
        m_requestRefusal = QStringLiteral("The request's body is not JSON");
        return false;
    }
    // An array counts as an object without keys.
    *object = document.object();
    return true;
}

} // namespace http_request_processor_impl
