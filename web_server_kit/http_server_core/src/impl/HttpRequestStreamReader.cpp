/*
 * Turns the bytes of a socket into HttpRequest objects, one request at a time. A request-line
 * reader runs first, then a headers reader, then a body reader chosen from the headers. As each
 * stage completes, its result is copied into the pending request and the next reader takes over.
 * Reading is driven by readyRead or by a queued pass, and the stopped, paused and body-held flags
 * gate every pass. When a callback is set, it sees a headers-only request before a body is read,
 * or when one is refused. A finished request is emitted and the state is reset, while an
 * unanswered error drops the buffered bytes and emits error.
 */
#include "impl/HttpRequestStreamReader.h"

#include "HttpRequest.h"
#include "impl/HttpContentMultipartFormBodyReader.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QIODevice>
#include <QStringList>
#include <QUrl>

namespace http_server_core_impl {

namespace {
// Every "Content-Length" must be plain decimal digits and all must agree;
// *length is -1 without one.
bool readDeclaredContentLength(const HttpHeaders& headers, qint64* length)
{
    *length = -1;
    for (const QString& text : headers.values(QStringLiteral("Content-Length"))) {
        // At most 18 digits keeps the value below the qint64 limit, so toLongLong cannot overflow.
        // Repeated values such as "5" and "5" are accepted, while "5" and "6" fail.
        if (text.isEmpty() || text.size() > 18)
            return false;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const qint64 value = text.toLongLong();
        if (*length >= 0 && value != *length)
            return false;
        *length = value;
    }
    return true;
}

// "a=1; b=2" gives (a,1) and (b,2). A piece like "t=x=y" splits into three and is dropped.
HttpCookies parseRequestCookies(const QString& cookieHeader)
{
    HttpCookies cookies;
    const QStringList pieces = cookieHeader.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const QStringList nameAndValue = piece.split(QLatin1Char('='));
        if (nameAndValue.size() == 2)
            cookies.append(HttpCookie(nameAndValue[0].trimmed(), nameAndValue[1].trimmed()));
    }
    return cookies;
}

QString decodeQueryText(const QString& text)
{
    // Characters outside Latin-1 do not survive toLatin1. The percent escapes are then decoded and
    // the result trimmed.
    return QUrl::fromPercentEncoding(text.toLatin1()).trimmed();
}

HttpParameters parseQueryParameters(const QStringList& uriParts)
{
    HttpParameters parameters;
    // A URI without '?' has no parameters. Only the text between the first and second '?' is read,
    // so in "/a?x=1?y=2" the "y=2" is lost.
    if (uriParts.size() < 2)
        return parameters;
    QString query = uriParts[1];
    // Plus signs become spaces before percent decoding, so an escaped plus stays a plus: "a+b%2B"
    // gives "a b+".
    query.replace(QLatin1Char('+'), QLatin1Char(' '));
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString& piece : pieces) {
        const QStringList nameAndValue = piece.split(QLatin1Char('='));
        if (nameAndValue.size() == 2)
            parameters.append(HttpParameter{false, decodeQueryText(nameAndValue[0]), decodeQueryText(nameAndValue[1])});
    }
    return parameters;
}
} // namespace

HttpRequestStreamReader::HttpRequestStreamReader(QIODevice* socket, const HttpServerLimits& limits, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
{
    // Only network sockets have a peer, so other devices leave the address default.
    if (const auto* networkSocket = qobject_cast<const QAbstractSocket*>(socket))
        m_peerAddress = networkSocket->peerAddress();
    reset();
    connect(socket, &QIODevice::readyRead, this, &HttpRequestStreamReader::onTcpSocketReadyRead);
    // Bytes buffered before the connect raise no readyRead, so a queued pass picks them up.
    if (socket->bytesAvailable() > 0)
        scheduleRead();
}

HttpRequestStreamReader::~HttpRequestStreamReader() = default;

void HttpRequestStreamReader::reset()
{
    m_bodyHolding.reset();
    m_pendingRequest = std::make_unique<PendingHttpRequest>();
    m_currentReader = std::make_unique<HttpContentRequestLineReader>(m_limits.m_maxLineLength);
}

void HttpRequestStreamReader::scheduleRead()
{
    if (m_isReadScheduled)
        return;
    m_isReadScheduled = true;
    // The flag keeps queued calls from piling up. onTcpSocketReadyRead clears it.
    QMetaObject::invokeMethod(this, &HttpRequestStreamReader::onTcpSocketReadyRead, Qt::QueuedConnection);
}

void HttpRequestStreamReader::stop()
{
    reset();
    // Clearing the hold turns a later releaseBody into a no-op.
    m_isBodyHeld = false;
    m_isStopped = true;
}

void HttpRequestStreamReader::setPaused(bool paused)
{
    if (m_isPaused == paused)
        return;
    m_isPaused = paused;
    if (!paused && m_socket && m_socket->bytesAvailable() > 0)
        scheduleRead();
}

void HttpRequestStreamReader::releaseBody(bool isAdmitted)
{
    if (!m_isBodyHeld)
        return;
    m_isBodyHeld = false;
    if (!isAdmitted) {
        // A refused body is never read. Its bytes stay on the socket and reading stops.
        stop();
        return;
    }
    if (m_socket && m_socket->bytesAvailable() > 0)
        scheduleRead();
}

bool HttpRequestStreamReader::isInsideRequestBody() const
{
    return !m_isStopped && !m_isPaused && !m_isBodyHeld && m_currentReader && m_socket
        && m_currentReader->kind() == HttpContentAbstractReader::Body;
}

bool HttpRequestStreamReader::isAwaitingBytes() const
{
    return !m_isStopped && !m_isPaused && !m_isBodyHeld && !m_isReadScheduled && m_currentReader && m_socket;
}

bool HttpRequestStreamReader::isInsideRequestHead() const
{
    if (m_isStopped || m_isPaused || m_isBodyHeld || !m_currentReader || !m_socket)
        return false;
    if (m_currentReader->kind() == HttpContentAbstractReader::Headers)
        return true;
    // Between requests an idle connection counts as inside the head only once bytes of the next
    // request line have arrived.
    return m_currentReader->kind() == HttpContentAbstractReader::RequestLine && m_socket->bytesAvailable() > 0;
}

void HttpRequestStreamReader::onTcpSocketReadyRead()
{
    // The flag is cleared first so that this pass may schedule another one.
    m_isReadScheduled = false;
    readAvailable();
    Q_EMIT readPassFinished();
}

void HttpRequestStreamReader::fail()
{
    // Dropping the buffered bytes keeps them from being parsed after the error.
    if (m_socket)
        m_socket->skip(m_socket->bytesAvailable());
    reset();
    m_isStopped = true;
    Q_EMIT error();
}

std::unique_ptr<HttpContentAbstractBodyReader> HttpRequestStreamReader::createContentBodyReader(int* refusalStatus)
{
    const HttpHeaders& headers = m_pendingRequest->m_headers;
    *refusalStatus = 0;
    m_declaredBodyLength = -1;
    m_inMemoryBodyLength = 0;
    // Chunked or otherwise encoded bodies are not read, and a length that is
    // not one plain number would leave the end of the request in doubt.
    if (headers.contains(QStringLiteral("Transfer-Encoding"))) {
        *refusalStatus = 501;
        return nullptr;
    }
    qint64 contentLength = -1;
    // This leaves refusalStatus at 0, so readAvailable closes the connection without an answer.
    if (!readDeclaredContentLength(headers, &contentLength))
        return nullptr;
    m_declaredBodyLength = contentLength;
    if (!m_pendingRequest->m_method.mayHaveBody()) {
        // The request carries no body for the application, yet a declared
        // one is consumed: read as the next request it would be one that a
        // proxy in front of the server never saw.
        if (contentLength > m_limits.m_maxDiscardedBodyLength) {
            *refusalStatus = 413;
            return nullptr;
        }
        // With no Content-Length (-1) the reader expects 0 bytes and is complete at once.
        return std::make_unique<HttpContentDefinedSizeBodyReader>(qMax<qint64>(contentLength, 0),
                                                                  HttpContentDefinedSizeBodyReader::Use::Discard);
    }
    const QByteArray boundary = headers.multipartFormDataBoundary();
    // Multipart bodies are streamed to files and get their own bound.
    const qint64 maxLength = boundary.isEmpty() ? m_limits.m_maxMessageBodyLength : m_limits.m_maxMultipartBodyLength;
    if (contentLength > maxLength) {
        *refusalStatus = 413;
        return nullptr;
    }
    if (!boundary.isEmpty())
        return std::make_unique<HttpContentMultipartFormBodyReader>(boundary, m_limits, contentLength, m_uploadFolder);
    // With no length, a body is assumed empty unless a Content-Type announces one, which is
    // refused with 411.
    if (contentLength < 0) {
        if (!headers.contentType().isEmpty()) {
            *refusalStatus = 411;
            return nullptr;
        }
        return std::make_unique<HttpContentDefinedSizeBodyReader>(0);
    }
    m_inMemoryBodyLength = contentLength;
    return std::make_unique<HttpContentDefinedSizeBodyReader>(contentLength);
}

void HttpRequestStreamReader::readAvailable()
{
    if (m_isStopped || m_isPaused || m_isBodyHeld || !m_currentReader || !m_socket)
        return;
    // Each completed stage reads again at the bottom of the loop, so a request line, headers and
    // body buffered together finish in one pass.
    HttpContentReadResult result = m_currentReader->read(m_socket);
    for (;;) {
        // Answered rather than cut off: the client learns that the server is
        // at fault (507), or which bound its upload broke (400). The parts go
        // at once.
        const int answeredStatus = result == HttpContentReadResult::StoreFailed ? 507
            : result == HttpContentReadResult::TooManyParts                    ? 400
                                                                               : 0;
        // Without the callback these results fall through and close the connection.
        if (answeredStatus != 0 && m_bodyAdmission) {
            // The request is built before stop(), because stop() resets the pending request.
            HttpRequest* headersOnly = buildHttpRequest(*m_pendingRequest, m_peerAddress);
            stop();
            m_bodyAdmission(headersOnly, answeredStatus);
            return;
        }
        if (result != HttpContentReadResult::Ok) {
            fail();
            return;
        }
        if (!m_currentReader->isComplete())
            return;
        switch (m_currentReader->kind()) {
        case HttpContentAbstractReader::RequestLine: {
            const auto* lineReader = static_cast<const HttpContentRequestLineReader*>(m_currentReader.get());
            m_pendingRequest->m_method = lineReader->method();
            m_pendingRequest->m_uri = lineReader->uri();
            m_pendingRequest->m_version = lineReader->version();
            m_currentReader = std::make_unique<HttpContentHeadersReader>(m_limits);
            break;
        }
        case HttpContentAbstractReader::Headers: {
            m_pendingRequest->m_headers = static_cast<const HttpContentHeadersReader*>(m_currentReader.get())->headers();
            int refusalStatus = 0;
            std::unique_ptr<HttpContentAbstractBodyReader> bodyReader = createContentBodyReader(&refusalStatus);
            // A null reader with no status, such as a bad Content-Length, or with no callback to
            // answer the refusal, closes the connection.
            if (!bodyReader && (refusalStatus == 0 || !m_bodyAdmission)) {
                fail();
                return;
            }
            // The callback is consulted for a refusal or for a body that carries data, while
            // discarded and empty bodies pass straight through. A false answer, or any refusal,
            // stops reading without a reset.
            if (!bodyReader || (bodyReader->expectsData() && m_bodyAdmission)) {
                if (!m_bodyAdmission(buildHttpRequest(*m_pendingRequest, m_peerAddress), refusalStatus) || !bodyReader) {
                    m_isStopped = true;
                    return;
                }
                // The callback may itself have stopped the reader.
                if (m_isStopped || !m_socket)
                    return;
            }
            m_currentReader = std::move(bodyReader);
            // While the body is held, reading waits for releaseBody to schedule the next pass.
            if (m_isBodyHeld)
                return;
            break;
        }
        case HttpContentAbstractReader::Body: {
            auto* bodyReader = static_cast<HttpContentAbstractBodyReader*>(m_currentReader.get());
            if (!bodyReader->applyTo(m_pendingRequest.get())) {
                fail();
                return;
            }
            HttpRequest* request = buildHttpRequest(*m_pendingRequest, m_peerAddress);
            // The held object is handed to the request as its Qt parent, so it lives as long as
            // the request.
            if (m_bodyHolding)
                m_bodyHolding.release()->setParent(request);
            // Resetting before the emit means a slot that pauses or stops the reader acts on the
            // next request's state.
            reset();
            Q_EMIT httpRequestReady(request);
            // Pipelined bytes wait for the next pass of the event loop.
            if (m_socket && m_socket->bytesAvailable() > 0 && !m_isPaused && !m_isStopped)
                scheduleRead();
            return;
        }
        default:
            return;
        }
        result = m_currentReader->read(m_socket);
    }
}

HttpRequest* HttpRequestStreamReader::buildHttpRequest(const PendingHttpRequest& pending, const QHostAddress& peerAddress)
{
    HttpRequestData data;
    data.m_peerAddress = peerAddress;
    // The path is the text before the first '?', and the full URI is kept as sent.
    const QStringList uriParts = pending.m_uri.split(QLatin1Char('?'));
    data.m_method = pending.m_method;
    data.m_path = uriParts.value(0);
    data.m_uri = pending.m_uri;
    data.m_headers = pending.m_headers;
    data.m_queryParameters = parseQueryParameters(uriParts);
    data.m_cookies = parseRequestCookies(pending.m_headers.cookie());
    data.m_messageBody = pending.m_messageBody;
    data.m_multipartBoundary = pending.m_multipartBoundary;
    data.m_multipartParts = pending.m_multipartParts;
    // The request is allocated here and passed to whoever receives it.
    return new HttpRequest(data);
}

} // namespace http_server_core_impl
