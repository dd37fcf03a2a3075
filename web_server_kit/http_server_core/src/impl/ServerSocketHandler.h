#pragma once

#include "HttpServerLimits.h"
#include "impl/RequestBodyBudget.h"
#include "misc/OutputBudget.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class GreenTimer;
class HttpRequest;
class HttpRequestContext;
class HttpServer;
class PeerRecordLimiter;
class QTcpSocket;

namespace http_server_core_impl {

class HttpRequestStreamReader;
class HttpResponseStreamWriter;

// Serves one connection: reads requests, hands each to the application
// through the server, and writes the responses in the order the requests
// came, however the application readies them. A request is handed on only
// once every answer before it is ready and keeps the connection open. Closes
// connections that stay silent, or whose request head or body takes too
// long. Its records go through the limiter of its peer address. The answers
// it holds unsent are charged to the server's output budget; a connection
// the budget drops is reset. The bodies it reads into memory, and what the
// client sends ahead while no request is read, count for its address and
// user against the bounds of request bytes held.
class ServerSocketHandler : public QObject {
    Q_OBJECT
public:
    ServerSocketHandler(QTcpSocket* socket, HttpServer* server, const QString& peer,
                        const std::shared_ptr<PeerRecordLimiter>& peerRecordLimiter,
                        const std::shared_ptr<RequestBodyBudget>& requestBodies);
    ~ServerSocketHandler() override;

Q_SIGNALS:
    void httpRequest(HttpRequestContext* ctx);
    void httpRequestHeaders(HttpRequestContext* ctx);

private Q_SLOTS:
    void onHttpRequestStreamReaderHttpRequestReady(HttpRequest* request);
    void onHttpResponseStreamWriterFinished(bool keepAliveConnection);
    void onHttpRequestContextResponseReady();
    void onHttpRequestStreamReaderError();
    void onHttpResponseStreamWriterError();
    void onActivity();
    void onPeerSendingEnded();
    void onTimeout();
    void onHttpServerDestroyed();
    void onSocketDestroyed();

private:
    bool admitBody(HttpRequest* headersOnly, int refusalStatus);
    // Counts the body about to be read in memory for the connection's
    // address; false (with the status and the text to answer) when it does
    // not fit.
    bool reserveBody(int* refusalStatus, QString* refusalText);
    // Then for the user the application named, if any; the same on refusal.
    void chargeBodyToUser(const QString& user, int* refusalStatus, QString* refusalText);
    void refuseOverBudget(qint64 length, const RequestBodyBudget::Refusal& refusal, int* refusalStatus,
                          QString* refusalText);
    // Counts what the client has sent ahead while no request is read, for
    // the connection's address and user like a body; drops the connection
    // when it does not fit.
    void chargeReadAhead();
    // The application's decision on the held body.
    void onBodyDecided();
    // After the application has seen the headers: whether the body is read
    // (the context then goes); a refusal is answered and ends the
    // connection.
    bool settleBody(HttpRequestContext* ctx, int refusalStatus, QString refusalText);
    // The answer could not be written whole: the client left, or the
    // response could not be sent.
    void endAfterFailedAnswer();
    void writeNextResponse();
    // Every request handed on so far is answered, and none of the answers
    // closes the connection.
    bool isConnectionToStayOpen() const;
    // Stops reading ahead: an answer not yet known to keep the connection,
    // requests or upload parts waiting for their answers, or answers the
    // client has not taken beyond the byte bound.
    bool hasTooMuchWaiting() const;
    qint64 unsentAnswerBytes() const;
    bool isAwaitingApplication() const;
    void closeAtOnce();
    // After the client's close: ends the connection once every request it
    // sent before has been read and answered.
    void endIfPeerIsServed();
    // After the client's close: the body held for the application's decision
    // lacks bytes that will never come.
    bool isHeldBodyCutOff() const;
    void lingerBeforeClose();
    // Drops what the client sends from now on, unread.
    void dropFurtherInput();
    void scheduleTimeoutCheck(qint64 now);
    // Tells the budget what the connection's answers hold unsent now.
    void chargeUnsentAnswers();
    void dropOverBudget(const QString& reason);
    // Drops the exchanges handed to the application and the answer being
    // written, with what they hold.
    void dropExchanges();

    // Null once the server is deleted; the connection then ends.
    QPointer<HttpServer> m_server;
    // Null once the socket is deleted (the handler follows on a later pass).
    QPointer<QTcpSocket> m_socket;
    HttpServerLimits m_limits;
    QString m_peer;
    std::shared_ptr<PeerRecordLimiter> m_peerRecordLimiter;
    std::shared_ptr<RequestBodyBudget> m_requestBodies;
    HttpRequestStreamReader* m_requestStreamReader;
    HttpResponseStreamWriter* m_responseStreamWriter;
    GreenTimer* m_timeoutTimer;
    // Contexts handed to the application, oldest first, not yet written.
    QList<QPointer<HttpRequestContext>> m_contexts;
    // The headers whose body waits for the application's decision.
    QPointer<HttpRequestContext> m_heldBodyContext;
    bool m_closeAfterLastResponse = false;
    // The client sends no more (close_notify or FIN).
    bool m_isPeerSendingEnded = false;
    bool m_isDroppingInput = false;
    qint64 m_lastActivityMillis = 0;
    qint64 m_requestHeadStartMillis = -1;
    // The body being read: since when, and the time it may take.
    qint64 m_requestBodyStartMillis = -1;
    qint64 m_requestBodyAllowedMillis = 0;
    std::unique_ptr<OutputBudget::Account> m_outputAccount;
    // The user of the connection's latest request that named one.
    QString m_user;
    // The body being admitted, counted for its address until it is read
    // (it then goes with the reader) or refused.
    std::unique_ptr<RequestBodyBudget::Reservation> m_bodyReservation;
    std::unique_ptr<QObject> m_readAheadReservation;
    qint64 m_readAheadCharged = 0;
    bool m_isDroppingForReadAhead = false;
};

} // namespace http_server_core_impl
