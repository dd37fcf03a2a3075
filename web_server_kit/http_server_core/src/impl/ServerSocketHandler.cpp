#include "impl/ServerSocketHandler.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "HttpServer.h"
#include "impl/HttpRequestStreamReader.h"
#include "impl/HttpResponseStreamWriter.h"
#include "impl/RequestBodyBudget.h"
#include "PeerRecordLimiter.h"
#include "prime/GreenTimer.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace http_server_core_impl {

namespace {
constexpr int kRefusalLingerMillis = 2000;

qint64 steadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

ServerSocketHandler::ServerSocketHandler(QTcpSocket* socket, HttpServer* server, const QString& peer,
                                         const std::shared_ptr<PeerRecordLimiter>& peerRecordLimiter,
                                         const std::shared_ptr<RequestBodyBudget>& requestBodies)
    : QObject(nullptr)
    , m_server(server)
    , m_socket(socket)
    , m_limits(server->limits())
    , m_peer(peer)
    , m_peerRecordLimiter(peerRecordLimiter)
    , m_requestBodies(requestBodies)
    , m_requestStreamReader(new HttpRequestStreamReader(socket, m_limits, this))
    , m_responseStreamWriter(new HttpResponseStreamWriter(socket, this))
    , m_timeoutTimer(new GreenTimer(this))
    , m_lastActivityMillis(steadyMillis())
{
    socket->setParent(this);
    socket->setReadBufferSize(m_limits.m_socketReadBufferSize);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, &ServerSocketHandler::onSocketDestroyed);
    // Queued: the reader takes what arrived before the peer's close first.
    connect(socket, &QIODevice::readChannelFinished, this, &ServerSocketHandler::onPeerSendingEnded,
            Qt::QueuedConnection);
    // A client may close its side before its socket reaches the handler (in
    // the same send as its first bytes): the signal has gone by then, but a
    // socket that can say so does (as the system's TLS socket does).
    bool isPeerClosed = false;
    if (socket->metaObject()->indexOfMethod("isPeerClosed()") >= 0
        && QMetaObject::invokeMethod(socket, "isPeerClosed", Qt::DirectConnection, Q_RETURN_ARG(bool, isPeerClosed))
        && isPeerClosed)
        QMetaObject::invokeMethod(this, &ServerSocketHandler::onPeerSendingEnded, Qt::QueuedConnection);
    connect(m_requestStreamReader, &HttpRequestStreamReader::httpRequestReady, this,
            &ServerSocketHandler::onHttpRequestStreamReaderHttpRequestReady);
    connect(m_responseStreamWriter, &HttpResponseStreamWriter::finished, this,
            &ServerSocketHandler::onHttpResponseStreamWriterFinished);
    connect(m_requestStreamReader, &HttpRequestStreamReader::error, this,
            &ServerSocketHandler::onHttpRequestStreamReaderError);
    connect(m_responseStreamWriter, &HttpResponseStreamWriter::error, this,
            &ServerSocketHandler::onHttpResponseStreamWriterError);
    // Bytes dropped unread keep no connection alive.
    connect(m_requestStreamReader, &HttpRequestStreamReader::readPassFinished, this, [this] {
        if (!m_isDroppingInput)
            onActivity();
    });
    connect(m_requestStreamReader, &HttpRequestStreamReader::readPassFinished, this,
            &ServerSocketHandler::endIfPeerIsServed);
    connect(m_requestStreamReader, &HttpRequestStreamReader::readPassFinished, this,
            &ServerSocketHandler::chargeReadAhead);
    connect(m_responseStreamWriter, &HttpResponseStreamWriter::progressed, this, &ServerSocketHandler::onActivity);
    m_requestStreamReader->setUploadFolder(server->uploadFolder());
    m_requestStreamReader->setBodyAdmission(
        [this](HttpRequest* headersOnly, int refusalStatus) { return admitBody(headersOnly, refusalStatus); });
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &GreenTimer::timeout, this, &ServerSocketHandler::onTimeout);
    connect(server, &QObject::destroyed, this, &ServerSocketHandler::onHttpServerDestroyed);
    if (server->outputBudget() != nullptr) {
        m_outputAccount = std::make_unique<OutputBudget::Account>(
            server->outputBudget(), peer, this, [this](const QString& reason) { dropOverBudget(reason); });
        connect(m_responseStreamWriter, &HttpResponseStreamWriter::progressed, this,
                &ServerSocketHandler::chargeUnsentAnswers);
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        socket->deleteLater();
    else
        scheduleTimeoutCheck(m_lastActivityMillis);
}

ServerSocketHandler::~ServerSocketHandler() = default;

void ServerSocketHandler::onHttpRequestStreamReaderHttpRequestReady(HttpRequest* request)
{
    if (!m_server) {
        delete request;
        return;
    }
    HttpRequestContext* ctx = m_server->createHttpRequestContext(request);
    ctx->setParent(this);
    connect(ctx, &HttpRequestContext::responseReady, this, &ServerSocketHandler::onHttpRequestContextResponseReady);
    m_contexts.append(ctx);
    // Until its answer is known to keep the connection, nothing behind this
    // request is read (and so nothing reaches the application).
    m_requestStreamReader->setPaused(hasTooMuchWaiting());
    Q_EMIT httpRequest(ctx);
    chargeReadAhead();
}

namespace {

QString bodyRefusalText(int refusalStatus, const HttpServerLimits& limits)
{
    switch (refusalStatus) {
    case 400:
        return QStringLiteral("The upload holds more than %1 parts; at most %1 are allowed.")
            .arg(limits.m_maxMultipartParts);
    case 411:
        return QStringLiteral("The request's body needs a Content-Length.");
    case 413:
        return QStringLiteral("The request's body is longer than the server takes.");
    case 501:
        return QStringLiteral("Transfer-Encoding is not supported; send the body with a Content-Length.");
    case 507:
        return QStringLiteral("The server cannot store the request's upload.");
    default:
        return QStringLiteral("The request's body is refused.");
    }
}

} // namespace

bool ServerSocketHandler::admitBody(HttpRequest* headersOnly, int refusalStatus)
{
    if (!m_server) {
        delete headersOnly;
        return false;
    }
    HttpRequestContext* ctx = m_server->createHttpRequestContext(headersOnly);
    ctx->setParent(this);
    QString refusalText;
    if (refusalStatus == 400) {
        const PeerRecordLimiter::Scope scope(m_peerRecordLimiter.get());
        qWarning().noquote() << "Refusing an upload of" << m_peer << "midway: it holds more than"
                             << m_limits.m_maxMultipartParts << "parts.";
    }
    // The body counts for the address before the application sees the
    // headers: one the address has no room for is refused at once, and
    // waits on nothing the application would ask first; one whose decision
    // waits counts meanwhile, since its bytes gather in the socket.
    if (refusalStatus == 0 && reserveBody(&refusalStatus, &refusalText)) {
        Q_EMIT httpRequestHeaders(ctx);
        if (ctx->isBodyDecisionPending()) {
            // Read on, or not, once the application has decided.
            m_heldBodyContext = ctx;
            connect(ctx, &HttpRequestContext::bodyDecided, this, &ServerSocketHandler::onBodyDecided);
            m_requestStreamReader->holdBody();
            return true;
        }
    }
    return settleBody(ctx, refusalStatus, refusalText);
}

void ServerSocketHandler::onBodyDecided()
{
    HttpRequestContext* ctx = std::exchange(m_heldBodyContext, nullptr);
    if (ctx == nullptr)
        return;
    disconnect(ctx, &HttpRequestContext::bodyDecided, this, &ServerSocketHandler::onBodyDecided);
    if (!m_socket) {
        delete ctx;
        return;
    }
    m_requestStreamReader->releaseBody(settleBody(ctx, 0, QString()));
    onActivity();
}

bool ServerSocketHandler::settleBody(HttpRequestContext* ctx, int refusalStatus, QString refusalText)
{
    if (refusalStatus == 0) {
        const qint64 declaredLength = m_requestStreamReader->declaredBodyLength();
        const qint64 maxLength = ctx->maxBodyLength();
        if (!ctx->isBodyRefused() && maxLength >= 0 && (declaredLength < 0 || declaredLength > maxLength))
            refusalStatus = declaredLength < 0 ? 411 : 413;
        else if (!ctx->isBodyRefused())
            chargeBodyToUser(ctx->chargedUser(), &refusalStatus, &refusalText);
        if (!ctx->chargedUser().isEmpty())
            m_user = ctx->chargedUser();
    }
    // A body read goes on counting with its request; one not read counts
    // no more.
    if (refusalStatus == 0 && !ctx->isBodyRefused() && m_bodyReservation != nullptr)
        m_requestStreamReader->holdWithBody(std::move(m_bodyReservation));
    m_bodyReservation.reset();
    if (refusalStatus != 0) {
        ctx->refuseBody();
        ctx->httpResponse()->setStatusCode(refusalStatus);
        // Like every other answer: one JSON object with the status and a
        // text a client can show.
        QJsonObject refusal;
        refusal.insert(QStringLiteral("httpStatusCode"), refusalStatus);
        refusal.insert(QStringLiteral("errorText"),
                       refusalText.isEmpty() ? bodyRefusalText(refusalStatus, m_limits) : refusalText);
        ctx->httpResponse()->setContentType(QStringLiteral("application/json"));
        ctx->httpResponse()->setMessageBody(QJsonDocument(refusal).toJson());
    }
    if (!ctx->isBodyRefused()) {
        delete ctx;
        return true;
    }
    if (!ctx->httpResponse()->isReady()) {
        delete ctx;
        closeAtOnce();
        return false;
    }
    // The refusal is answered after the responses before it; then the
    // connection ends without a byte of the body being read.
    m_contexts.append(ctx);
    m_closeAfterLastResponse = true;
    dropFurtherInput();
    writeNextResponse();
    return false;
}

bool ServerSocketHandler::reserveBody(int* refusalStatus, QString* refusalText)
{
    const qint64 length = m_requestStreamReader->inMemoryBodyLength();
    if (length <= 0)
        return true;
    RequestBodyBudget::Refusal refusal;
    m_bodyReservation = m_requestBodies->reserve(m_peer, QString(), length, m_limits.m_maxBodyBytesPerAddress,
                                                 m_limits.m_maxBodyBytesPerUser, &refusal);
    if (m_bodyReservation != nullptr)
        return true;
    refuseOverBudget(length, refusal, refusalStatus, refusalText);
    return false;
}

void ServerSocketHandler::chargeBodyToUser(const QString& user, int* refusalStatus, QString* refusalText)
{
    RequestBodyBudget::Refusal refusal;
    if (m_bodyReservation == nullptr || m_bodyReservation->chargeUser(user, m_limits.m_maxBodyBytesPerUser, &refusal))
        return;
    refuseOverBudget(m_requestStreamReader->inMemoryBodyLength(), refusal, refusalStatus, refusalText);
}

void ServerSocketHandler::refuseOverBudget(qint64 length, const RequestBodyBudget::Refusal& refusal,
                                           int* refusalStatus, QString* refusalText)
{
    {
        const PeerRecordLimiter::Scope scope(m_peerRecordLimiter.get());
        qWarning().noquote() << QStringLiteral("Refusing a request body of %1 bytes from %2: the bodies held in memory "
                                               "for %3 come to %4 bytes, and at most %5 are held.")
                                    .arg(length)
                                    .arg(m_peer, refusal.m_owner)
                                    .arg(refusal.m_heldBytes)
                                    .arg(refusal.m_bound);
    }
    // One that could never fit is too long; any other may be sent again
    // once the bodies before it are through.
    if (length > refusal.m_bound) {
        *refusalStatus = 413;
        return;
    }
    *refusalStatus = 429;
    *refusalText = refusal.m_isUser
        ? QStringLiteral("Too many of this user's request bodies are being received at once; send the request again "
                         "once the others are through.")
        : QStringLiteral("Too many request bodies from this address are being received at once; send the request "
                         "again once the others are through.");
}

void ServerSocketHandler::chargeReadAhead()
{
    // While no request is read, what the client sends ahead stays in the
    // socket, up to its read buffer: it counts like a body held, lest
    // clients that send ahead and take no answers multiply that buffer by
    // their connections.
    // So does what it sends beyond a body that waits for the application's
    // decision (the body itself counts already).
    qint64 held = 0;
    if (m_socket && m_requestStreamReader->isPaused())
        held = m_socket->bytesAvailable();
    else if (m_socket && m_requestStreamReader->isBodyHeld())
        held = std::max<qint64>(0, m_socket->bytesAvailable() - m_requestStreamReader->inMemoryBodyLength());
    if (held == m_readAheadCharged || m_isDroppingForReadAhead)
        return;
    m_readAheadReservation.reset();
    m_readAheadCharged = 0;
    if (held <= 0)
        return;
    RequestBodyBudget::Refusal refusal;
    m_readAheadReservation = m_requestBodies->reserve(m_peer, m_user, held, m_limits.m_maxBodyBytesPerAddress,
                                                      m_limits.m_maxBodyBytesPerUser, &refusal);
    if (m_readAheadReservation != nullptr) {
        m_readAheadCharged = held;
        return;
    }
    // What waits for the application goes with the connection, as for any
    // drop while requests wait (their exchanges must not outlive the
    // socket); on the next pass, not inside the signal of one of them.
    m_isDroppingForReadAhead = true;
    const QString reason = QStringLiteral("its client sent %1 bytes ahead of answers it has not taken, and the request "
                                          "bytes held in memory for %2 come to %3 bytes, beyond the bound of %4")
                               .arg(held)
                               .arg(refusal.m_owner)
                               .arg(refusal.m_heldBytes + held)
                               .arg(refusal.m_bound);
    QMetaObject::invokeMethod(this, [this, reason] { dropOverBudget(reason); }, Qt::QueuedConnection);
}

void ServerSocketHandler::onHttpRequestContextResponseReady()
{
    if (const auto* ctx = qobject_cast<const HttpRequestContext*>(sender()); ctx && !ctx->chargedUser().isEmpty()) {
        m_user = ctx->chargedUser();
        if (m_outputAccount != nullptr)
            m_outputAccount->setUser(m_user);
    }
    writeNextResponse();
    if (m_socket)
        m_requestStreamReader->setPaused(hasTooMuchWaiting());
    chargeUnsentAnswers();
    chargeReadAhead();
}

void ServerSocketHandler::chargeUnsentAnswers()
{
    if (m_outputAccount != nullptr)
        m_outputAccount->charge(m_socket ? unsentAnswerBytes() : 0);
}

void ServerSocketHandler::dropOverBudget(const QString& reason)
{
    if (!m_socket)
        return;
    {
        const PeerRecordLimiter::Scope scope(m_peerRecordLimiter.get());
        qWarning().noquote() << "Dropping a connection of" << m_peer << "at once:" << reason;
    }
    m_timeoutTimer->stop();
    m_requestStreamReader->stop();
    // A socket that can reset its connection does so, so that the kernel
    // does not keep what the client never took either.
    if (!QMetaObject::invokeMethod(m_socket.data(), "abortDroppingUntaken", Qt::DirectConnection))
        m_socket->abort();
    m_socket->deleteLater();
    // What it holds goes now rather than with the handler a few passes
    // later, while its user's other connections may be making more.
    dropExchanges();
}

void ServerSocketHandler::onSocketDestroyed()
{
    // No exchange outlives its connection, not even for the pass before the
    // handler follows: a call still waiting for its turn, or for another
    // server's answer, finds its exchange gone and does not run.
    dropExchanges();
    deleteLater();
}

void ServerSocketHandler::dropExchanges()
{
    // The answer being written, those waiting, and the exchanges whose
    // answers are still being made (their makers see them gone and stop).
    m_responseStreamWriter->abandonResponse();
    for (const QPointer<HttpRequestContext>& ctx : std::exchange(m_contexts, {}))
        delete ctx.data();
    delete m_heldBodyContext.data();
    m_bodyReservation.reset();
    if (m_outputAccount != nullptr)
        m_outputAccount->charge(0);
}

void ServerSocketHandler::writeNextResponse()
{
    while (!m_responseStreamWriter->isWriting() && !m_contexts.isEmpty()) {
        HttpRequestContext* ctx = m_contexts.first();
        if (ctx == nullptr) {
            m_contexts.removeFirst();
            continue;
        }
        if (!ctx->httpResponse()->isReady())
            return;
        m_contexts.removeFirst();
        disconnect(ctx, &HttpRequestContext::responseReady, this,
                   &ServerSocketHandler::onHttpRequestContextResponseReady);
        const bool closeAfter = m_closeAfterLastResponse && m_contexts.isEmpty();
        if (!m_responseStreamWriter->writeResponse(ctx, closeAfter))
            endAfterFailedAnswer();
        return;
    }
}

void ServerSocketHandler::onHttpResponseStreamWriterFinished(bool keepAliveConnection)
{
    if (!keepAliveConnection) {
        if (m_closeAfterLastResponse && m_contexts.isEmpty()) {
            lingerBeforeClose();
            return;
        }
        QTimer::singleShot(0, m_socket.data(), &QTcpSocket::close);
        return;
    }
    m_requestStreamReader->setPaused(hasTooMuchWaiting());
    onActivity();
    writeNextResponse();
    chargeUnsentAnswers();
    chargeReadAhead();
    endIfPeerIsServed();
}

void ServerSocketHandler::onPeerSendingEnded()
{
    m_isPeerSendingEnded = true;
    endIfPeerIsServed();
}

void ServerSocketHandler::endIfPeerIsServed()
{
    // The client will send nothing more. Every request it sent before is
    // still read (pipelined ones wait in the socket until the answers before
    // them are known) and answered; then the connection closes, once the
    // answers have gone. A request it left unfinished (a body or an upload
    // cut off midway, a head without its end) can never be served: it goes
    // at once, and with it what it holds (its body's count for its address
    // and user, what an upload wrote); no answer is due to it.
    if (!m_isPeerSendingEnded || !m_socket)
        return;
    if (isHeldBodyCutOff()) {
        delete m_heldBodyContext.data();
        m_bodyReservation.reset();
        m_requestStreamReader->stop();
        m_socket->skip(m_socket->bytesAvailable());
    }
    // Bytes the reader is still to take may be whole requests.
    if (m_socket->bytesAvailable() > 0 && !m_requestStreamReader->isAwaitingBytes())
        return;
    if (m_requestStreamReader->isInsideRequestHead() || m_requestStreamReader->isInsideRequestBody()) {
        m_requestStreamReader->stop();
        m_socket->skip(m_socket->bytesAvailable());
    }
    if (m_contexts.isEmpty() && !m_responseStreamWriter->isWriting())
        m_socket->disconnectFromHost();
}

bool ServerSocketHandler::isHeldBodyCutOff() const
{
    // A body that waits for the application's decision has its bytes in the
    // socket; once the client has closed, fewer than its length never come.
    // (An upload's length may be unknown: it is cut off once read.)
    const qint64 declaredLength = m_requestStreamReader->declaredBodyLength();
    return m_requestStreamReader->isBodyHeld() && declaredLength >= 0 && m_socket->bytesAvailable() < declaredLength;
}

void ServerSocketHandler::lingerBeforeClose()
{
    // The client may still be sending the refused body. Closing with unread
    // bytes would reset the connection and could destroy the answer before the
    // client has read it, so what arrives is dropped unread for a while.
    m_timeoutTimer->stop();
    dropFurtherInput();
    QTimer::singleShot(kRefusalLingerMillis, m_socket.data(), &QTcpSocket::close);
}

void ServerSocketHandler::dropFurtherInput()
{
    // Nothing the client sends from now on is read: what arrives is dropped
    // at once rather than held in the socket's buffer until the connection
    // ends (a refused body may be large, and sent on many connections).
    if (m_isDroppingInput || !m_socket)
        return;
    m_isDroppingInput = true;
    connect(m_socket, &QIODevice::readyRead, this, [this] {
        if (m_socket)
            m_socket->skip(m_socket->bytesAvailable());
    });
    m_socket->skip(m_socket->bytesAvailable());
}

void ServerSocketHandler::onHttpServerDestroyed()
{
    // Handlers have no parent, so they outlive their server unless told: the
    // request being read (an upload's files with it) goes at once, the
    // connection closes and the handler follows.
    m_requestStreamReader->stop();
    closeAtOnce();
}

void ServerSocketHandler::onHttpRequestStreamReaderError()
{
    const PeerRecordLimiter::Scope scope(m_peerRecordLimiter.get());
    qWarning().noquote() << "HTTP request of" << m_peer << "malformed or beyond a bound; closing the connection.";
    closeAtOnce();
}

void ServerSocketHandler::onHttpResponseStreamWriterError()
{
    endAfterFailedAnswer();
}

void ServerSocketHandler::endAfterFailedAnswer()
{
    // Mostly a client that went before its answer (a browser does so all the
    // time), else an answer the application could not send.
    const PeerRecordLimiter::Scope scope(m_peerRecordLimiter.get());
    qInfo().noquote() << "HTTP answer to" << m_peer << "not written whole; closing the connection.";
    closeAtOnce();
}

void ServerSocketHandler::closeAtOnce()
{
    m_timeoutTimer->stop();
    if (!m_socket)
        return;
    m_socket->abort();
    m_socket->deleteLater();
}

bool ServerSocketHandler::isConnectionToStayOpen() const
{
    if (m_closeAfterLastResponse)
        return false;
    if (m_responseStreamWriter->isWriting() && !m_responseStreamWriter->isKeepingConnection())
        return false;
    for (const QPointer<HttpRequestContext>& ctx : m_contexts) {
        if (ctx && (!ctx->httpResponse()->isReady() || !HttpResponseStreamWriter::keepsConnectionOpen(*ctx)))
            return false;
    }
    return true;
}

bool ServerSocketHandler::hasTooMuchWaiting() const
{
    // A request behind one whose answer closes the connection (asked for by
    // the request, or by the application's answer) must never be handed on:
    // its client takes it for unanswered and may send it again elsewhere.
    if (!isConnectionToStayOpen())
        return true;
    if (m_contexts.size() >= m_limits.m_maxPipelinedRequests)
        return true;
    // A client that asks for large answers without reading them would
    // otherwise have the server hold all of them at once.
    if (unsentAnswerBytes() >= m_limits.m_maxUnsentAnswerBytes)
        return true;
    // Each part of an upload holds an open temporary file until its request
    // is answered; read-ahead must not multiply the per-request part limit.
    qsizetype partCount = 0;
    for (const QPointer<HttpRequestContext>& ctx : m_contexts) {
        if (ctx && ctx->httpRequest() != nullptr)
            partCount += ctx->httpRequest()->multipartParts().size();
    }
    return partCount >= m_limits.m_maxMultipartParts;
}

qint64 ServerSocketHandler::unsentAnswerBytes() const
{
    qint64 bytes = m_responseStreamWriter->unsentBytes();
    for (const QPointer<HttpRequestContext>& ctx : m_contexts) {
        if (ctx && ctx->httpResponse()->isReady())
            bytes += HttpResponseStreamWriter::inMemoryBodyBytes(*ctx);
    }
    return bytes;
}

bool ServerSocketHandler::isAwaitingApplication() const
{
    if (m_heldBodyContext)
        return true;
    for (const QPointer<HttpRequestContext>& ctx : m_contexts) {
        if (ctx && !ctx->httpResponse()->isReady())
            return true;
    }
    return false;
}

void ServerSocketHandler::onActivity()
{
    const qint64 now = steadyMillis();
    m_lastActivityMillis = now;
    bool isDeadlineStarting = false;
    if (!m_requestStreamReader->isInsideRequestHead()) {
        m_requestHeadStartMillis = -1;
    } else if (m_requestHeadStartMillis < 0) {
        m_requestHeadStartMillis = now;
        isDeadlineStarting = true;
    }
    if (!m_requestStreamReader->isInsideRequestBody()) {
        m_requestBodyStartMillis = -1;
    } else if (m_requestBodyStartMillis < 0) {
        const qint64 declaredLength = m_requestStreamReader->declaredBodyLength();
        const qint64 length = declaredLength >= 0 ? declaredLength : m_limits.m_maxMultipartBodyLength;
        m_requestBodyStartMillis = now;
        m_requestBodyAllowedMillis =
            m_limits.m_bodyTimeoutMillis + length * 1000 / qMax<qint64>(m_limits.m_minBodyBytesPerSecond, 1);
        isDeadlineStarting = true;
    }
    // The idle check may be set far later than the head's or the body's
    // deadline: a new head or body brings the next check forward.
    if (!m_timeoutTimer->isActive() || isDeadlineStarting)
        scheduleTimeoutCheck(now);
}

void ServerSocketHandler::scheduleTimeoutCheck(qint64 now)
{
    qint64 deadline = m_lastActivityMillis + m_limits.m_idleTimeoutMillis;
    if (m_requestHeadStartMillis >= 0)
        deadline = qMin(deadline, m_requestHeadStartMillis + m_limits.m_headerTimeoutMillis);
    if (m_requestBodyStartMillis >= 0)
        deadline = qMin(deadline, m_requestBodyStartMillis + m_requestBodyAllowedMillis);
    m_timeoutTimer->start(qMax<qint64>(deadline - now, 1));
}

void ServerSocketHandler::onTimeout()
{
    const qint64 now = steadyMillis();
    const PeerRecordLimiter::Scope scope(m_peerRecordLimiter.get());
    if (m_requestHeadStartMillis >= 0 && now - m_requestHeadStartMillis >= m_limits.m_headerTimeoutMillis) {
        qInfo().noquote() << "HTTP request head not complete in time; closing the connection of" << m_peer;
        closeAtOnce();
        return;
    }
    if (m_requestBodyStartMillis >= 0 && now - m_requestBodyStartMillis >= m_requestBodyAllowedMillis) {
        qInfo().noquote() << "HTTP request body not complete in time; closing the connection of" << m_peer;
        closeAtOnce();
        return;
    }
    if (now - m_lastActivityMillis >= m_limits.m_idleTimeoutMillis) {
        if (!isAwaitingApplication()) {
            qInfo().noquote() << "HTTP connection of" << m_peer << "idle; closing it.";
            closeAtOnce();
            return;
        }
        m_lastActivityMillis = now;
    }
    scheduleTimeoutCheck(now);
}

} // namespace http_server_core_impl
