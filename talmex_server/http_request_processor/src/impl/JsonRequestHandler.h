#pragma once

#include "HttpRequestContext.h"
#include "impl/JsonResponse.h"
#include "misc/DataLayerException.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

class Engine;
class HttpRequest;
class NetworkMessageProcessor;
class RequestHandler;
class TalmexServer;

namespace client_server_protocol {
class Request;
class Response;
} // namespace client_server_protocol

namespace http_request_processor_impl {

class ApiRoute;

// One call of the JSON web interface. Most calls translate the HTTP request
// into the protocol request a binary client would send, run the very request
// handler a binary client would get (after the same permission check) and
// turn its response into JSON. Made without a parent for one call; disposes
// of itself (deleteLater) once its answer is written or dropped.
class JsonRequestHandler : public QObject {
    Q_OBJECT
public:
    JsonRequestHandler() = default;
    ~JsonRequestHandler() override;

    // userId is -1 for the log-in, which runs before authentication; the
    // session id is empty for Basic credentials and web API tokens.
    void init(qint64 userId, const QByteArray& userSessionId, HttpRequestContext* context,
              NetworkMessageProcessor* networkMessageProcessor);

    // Starts the call; a storage failure on the way is answered like any
    // other part of the call that fails on the storage (see runGuarded).
    void run();
    // Runs a piece of the call's work; when the storage refuses a read or a
    // write in it, the call is answered 500 with the storage failure text and
    // the handler goes, instead of leaving the call without an answer.
    template <typename Work>
    void runGuarded(Work&& work)
    {
        try {
            work();
        } catch (const DataLayerException& e) {
            failOnStorage(e);
        }
    }
    // Starts a request handler connected to this call; one whose start meets
    // a storage failure goes (the failure goes on to the caller).
    static void startRequestHandler(RequestHandler* requestHandler);
    // Answers 500 with the storage failure text and disposes of the handler
    // (a request handler of the call met a storage failure on its own).
    void onStorageFailed();

    virtual void start();

    TalmexServer* server() const;
    Engine* engine() const;
    // The permission check (for a logged-in user) and the factory; null,
    // with a record, when either refuses (*isDenied tells a refused
    // permission, when asked).
    RequestHandler* tryCreateRequestHandler(const client_server_protocol::Request& request,
                                            const QByteArray& userSessionId, bool* isDenied = nullptr) const;

protected:
    // Null: the request cannot be made (bad path id, unreadable body); the
    // answer is then 400 with m_requestRefusal, or the general text.
    virtual std::unique_ptr<client_server_protocol::Request> createRequest();
    virtual QJsonObject toJson(const client_server_protocol::Response& response);
    virtual JsonResponse createJsonResponse(const client_server_protocol::Response& response);
    // True when createJsonResponse reads nothing but the response (no storage
    // cache, no engine, no member that changes): its text is then written on
    // a thread of the global pool and the answer follows on the handler's
    // thread. The kit keeps the answers of one connection in order.
    virtual bool writesJsonResponseAside() const { return false; }
    // Takes ownership of the response.
    virtual void onResponseCreated(client_server_protocol::Response* response);

    // Null once the kit has dropped the exchange (the connection closed).
    HttpRequest* request() const;
    HttpRequestContext* context() const { return m_context.data(); }
    // Writes the answer while the exchange exists and disposes of the handler.
    // The answer leaves once the writes of the current pass are committed,
    // as binary answers do; when the commit fails it becomes 500 with the
    // storage failure text. A call whose writes all come in the pass that
    // finishes it needs nothing more.
    void finish(const JsonResponse& jsonResponse);
    // Disposes of the handler whose answer has been written otherwise.
    void finishWritten();
    // The id in the path's second segment ("rooms/<id>/...", "messages/<id>");
    // false, with m_requestRefusal, when it is beyond the range of qint64.
    bool pathId(const ApiRoute& route, qint64* id);
    // The request body as a JSON object; false, with m_requestRefusal, when
    // it is empty or not JSON.
    bool bodyObject(QJsonObject* object);

    qint64 m_userId = -1;
    QByteArray m_userSessionId;
    // Why createRequest made no request, where it can tell.
    QString m_requestRefusal;
    QPointer<HttpRequestContext> m_context;
    NetworkMessageProcessor* m_networkMessageProcessor = nullptr;

private Q_SLOTS:
    void onRequestHandlerResponse(client_server_protocol::Response* response);

private:
    void failOnStorage(const DataLayerException& e);
    void releaseAsideSlot();

    // A commit failed while the call's request handler was at work: writes
    // it made in an earlier pass may be gone.
    bool m_hasCommitFailedInCall = false;
    bool m_isFinished = false;
    // The answer's text is being written on a pool thread.
    bool m_isWritingAside = false;
    // The exchange is gone (its connection dropped or closed): an answer
    // not yet written is not written at all. Read on the pool thread.
    std::atomic<bool> m_isExchangeGone{false};
    // The handlers (all on the main thread) whose answers' texts are being
    // written on a pool thread now.
    static int s_answersWrittenAside;
    // This handler counts among them.
    bool m_holdsAsideSlot = false;
};

} // namespace http_request_processor_impl
