/*
 * Puts one response at a time on the socket. writeResponse takes the exchange over, prepare sets
 * the framing headers (length, range, Connection) and renders the header block, and write sends
 * that block and then pieces of the body. Later writes are driven by the socket's bytesWritten
 * signal, or encryptedBytesWritten on a TLS socket, through onBytesWritten, which emits finished
 * once every byte has left the socket. The body is read from m_bodyPosition up to m_bodyEnd, at
 * most 16384 bytes a call, and only while the socket holds at most 8191 unsent bytes.
 */
#include "impl/HttpResponseStreamWriter.h"

#include "HttpRequest.h"
#include "HttpRequestContext.h"
#include "HttpResponse.h"
#include "impl/HttpByteRange.h"

#include <QBuffer>
#include <QDebug>
#include <QSslSocket>

#include <utility>

namespace http_server_core_impl {

namespace {
// Each read from the body is bounded by this, so one write() adds at most this much to the
// socket's buffer.
constexpr qint64 kMaxBodyPieceLength = 16384;
// A body piece is written only while the socket, including a TLS socket's encrypted buffer, holds
// no more than this; the next bytes-written report brings the next piece.
constexpr qint64 kMaxUnwrittenSocketBytes = 8191;

// A case-insensitive substring match, so "Keep-Alive, Upgrade" contains "keep-alive".
bool containsToken(const QString& value, const char* token)
{
    return value.contains(QLatin1String(token), Qt::CaseInsensitive);
}

// A line break (or NUL) in a header name or value would end the header early
// and let the rest pass for headers, or a body, of the application's choosing.
bool isSafeHeaderText(const QString& text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    }
    return true;
}

// The header block; when the connection is to close, every "Connection"
// header says so (in place, so the order stays as the application set it).
QByteArray renderHeaderBlock(const HttpResponse& response, bool keepAlive)
{
    // The status line is trimmed so that it ends with exactly one CRLF, whatever whitespace it
    // carried.
    QByteArray block = response.statusLine().trimmed() + "\r\n";
    bool hasConnection = false;
    for (const HttpHeader& header : response.headers().list()) {
        const bool isConnection = header.m_name.compare(QLatin1String("Connection"), Qt::CaseInsensitive) == 0;
        hasConnection = hasConnection || isConnection;
        // With keep-alive, a Connection header goes out as the application set it; otherwise its
        // value becomes "close".
        const QString value = isConnection && !keepAlive ? QStringLiteral("close") : header.m_value;
        block += header.m_name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    }
    // For example, when keepAlive is false and the application set no Connection header, one is
    // appended.
    if (!hasConnection && !keepAlive)
        block += "Connection: close\r\n";
    // The empty line ends the header block.
    return block + "\r\n";
}
} // namespace

HttpResponseStreamWriter::HttpResponseStreamWriter(QIODevice* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
}

HttpResponseStreamWriter::~HttpResponseStreamWriter()
{
    releaseResponse();
}

void HttpResponseStreamWriter::releaseResponse()
{
    // The destroyed connection is cut before deleteLater, so the deletion of a finished context
    // emits no error.
    disconnect(m_bytesWrittenConnection);
    disconnect(m_contextDestroyedConnection);
    if (m_context != nullptr)
        m_context->deleteLater();
    m_context = nullptr;
    m_body = nullptr;
    m_headerBlock.clear();
}

void HttpResponseStreamWriter::abandonResponse()
{
    disconnect(m_bytesWrittenConnection);
    disconnect(m_contextDestroyedConnection);
    m_body = nullptr;
    m_headerBlock.clear();
    // std::exchange nulls m_context before the delete, and the destroyed connection is already
    // cut, so neither error nor finished follows.
    delete std::exchange(m_context, nullptr).data();
}

bool HttpResponseStreamWriter::writeResponse(HttpRequestContext* context, bool closeAfter)
{
    // In this case the context is not taken over.
    if (!m_socket)
        return false;
    releaseResponse();
    // A TLS socket reports the bytes that left it in encrypted form through encryptedBytesWritten,
    // and that report drives the next write.
    if (auto* sslSocket = qobject_cast<QSslSocket*>(m_socket.data()))
        m_bytesWrittenConnection = connect(sslSocket, &QSslSocket::encryptedBytesWritten, this,
                                           &HttpResponseStreamWriter::onBytesWritten);
    else
        m_bytesWrittenConnection = connect(m_socket.data(), &QIODevice::bytesWritten, this,
                                           &HttpResponseStreamWriter::onBytesWritten);
    m_context = context;
    context->setParent(this);
    // The response's body goes with its exchange: one deleted while being
    // written cannot be finished, and the connection must not carry on with
    // the next response after a partial one.
    m_contextDestroyedConnection = connect(context, &QObject::destroyed, this, [this] { Q_EMIT error(); });
    if (!prepare(closeAfter))
        return false;
    // The first write sends the header block and possibly one body piece; onBytesWritten sends the
    // rest.
    return write() >= 0;
}

bool HttpResponseStreamWriter::keepsConnectionOpen(const HttpRequestContext& context)
{
    // The request must ask for keep-alive explicitly. A request without a Connection header, or a
    // response that says "Close", closes the connection.
    return containsToken(context.httpRequest()->headers().connection(), "keep-alive")
        && !containsToken(context.httpResponse()->headers().connection(), "close");
}

bool HttpResponseStreamWriter::prepare(bool closeAfter)
{
    const HttpRequest& request = *m_context->httpRequest();
    HttpResponse& response = *m_context->httpResponse();
    HttpHeaders& headers = response.headers();
    // The writer alone sets these framing headers, from the body it actually sends.
    for (const char* name : {"Content-Length", "Accept-Ranges", "Transfer-Encoding", "Content-Range"})
        headers.remove(QLatin1String(name));

    m_keepAlive = !closeAfter && keepsConnectionOpen(*m_context);

    QIODevice* body = response.messageBody();
    m_bodyPosition = 0;
    m_bodyEnd = 0;
    // With no readable body, m_body stays null and m_bodyEnd is 0, so only the header block is
    // written.
    if (body == nullptr || !body->isReadable()) {
        headers.set(QStringLiteral("Content-Length"), QStringLiteral("0"));
    } else {
        // A sequential device has no usable size and cannot seek, so it cannot be framed by
        // Content-Length or ranges.
        if (body->isSequential())
            return false;
        const qint64 size = body->size();
        // A range is served only for a 200 response, and only when If-Range is absent or equals
        // the response's ETag string exactly.
        const bool rangeAllowed = response.statusCode().value() == 200
            && request.headers().contains(QStringLiteral("Range"))
            && (!request.headers().contains(QStringLiteral("If-Range"))
                || (headers.contains(QStringLiteral("ETag"))
                    && request.headers().value(QStringLiteral("If-Range")) == headers.value(QStringLiteral("ETag"))));
        const HttpByteRange range = rangeAllowed ? HttpByteRange::parse(request.headers().value(QStringLiteral("Range")))
                                                 : HttpByteRange();
        if (range.isNull()) {
            m_bodyEnd = size;
            headers.set(QStringLiteral("Content-Length"), QString::number(size));
            if (headers.contentType() == QLatin1String("application/octet-stream"))
                headers.set(QStringLiteral("Accept-Ranges"), QStringLiteral("bytes"));
        } else if (range.m_start >= size) {
            response.setStatusCode(416);
            headers.set(QStringLiteral("Content-Range"), QStringLiteral("bytes */") + QString::number(size));
            headers.set(QStringLiteral("Content-Length"), QStringLiteral("0"));
        } else {
            // An open end or an end past the size is clamped. With size 1000, "bytes=900-" gives
            // last 999, "bytes 900-999/1000", Content-Length 100, and bytes 900 through 999 are
            // sent.
            const qint64 last = range.m_end < 0 || range.m_end >= size ? size - 1 : range.m_end;
            response.setStatusCode(206);
            headers.set(QStringLiteral("Content-Range"), QStringLiteral("bytes ") + QString::number(range.m_start)
                            + QLatin1Char('-') + QString::number(last) + QLatin1Char('/') + QString::number(size));
            headers.set(QStringLiteral("Content-Length"), QString::number(last - range.m_start + 1));
            m_bodyPosition = range.m_start;
            m_bodyEnd = last + 1;
        }
        // The answer to HEAD carries the same headers as the answer to GET.
        if (request.method() == HttpMethod::Head)
            m_bodyEnd = m_bodyPosition;
        // Seeking happens only when bytes are due, so HEAD and empty ranges never fail on it.
        if (m_bodyEnd > m_bodyPosition && !body->seek(m_bodyPosition))
            return false;
        m_body = body;
    }
    // Checked after every header is final, including those the application set.
    for (const HttpHeader& header : headers.list()) {
        if (!isSafeHeaderText(header.m_name) || !isSafeHeaderText(header.m_value)) {
            qCritical() << "Line break in the response header:" << header.m_name;
            return false;
        }
    }
    m_headerBlock = renderHeaderBlock(response, m_keepAlive);
    m_headerWritten = 0;
    return true;
}

qint64 HttpResponseStreamWriter::unsentBytes() const
{
    if (!isWriting() || !m_socket)
        return 0;
    // Only a QBuffer body counts, since its unsent rest sits in memory; a file's rest stays on
    // disk.
    const qint64 bodyLeft = qobject_cast<const QBuffer*>(m_body.data()) != nullptr ? m_bodyEnd - m_bodyPosition : 0;
    return bodyLeft + (m_headerBlock.size() - m_headerWritten) + unwrittenSocketBytes();
}

qint64 HttpResponseStreamWriter::inMemoryBodyBytes(const HttpRequestContext& context)
{
    // The whole buffer's size, not what is left of it.
    const auto* buffer = qobject_cast<const QBuffer*>(context.httpResponse()->messageBody());
    return buffer != nullptr ? buffer->size() : 0;
}

qint64 HttpResponseStreamWriter::unwrittenSocketBytes() const
{
    qint64 unwritten = m_socket->bytesToWrite();
    if (const auto* sslSocket = qobject_cast<const QSslSocket*>(m_socket.data()))
        unwritten += sslSocket->encryptedBytesToWrite();
    return unwritten;
}

// Returns the bytes handed to the socket in this call (0 when nothing could go yet), or -1 on
// failure.
qint64 HttpResponseStreamWriter::write()
{
    if (!m_socket || m_context == nullptr)
        return -1;
    qint64 written = 0;
    if (m_headerWritten < m_headerBlock.size()) {
        const qint64 n = m_socket->write(m_headerBlock.constData() + m_headerWritten,
                                         m_headerBlock.size() - m_headerWritten);
        if (n < 0)
            return -1;
        m_headerWritten += n;
        written += n;
        // A partly written header block returns at once; the body waits until the header block has
        // been written whole.
        if (m_headerWritten < m_headerBlock.size())
            return written;
    }
    if (m_bodyPosition >= m_bodyEnd || unwrittenSocketBytes() > kMaxUnwrittenSocketBytes)
        return written;
    // Bytes are still due but the body device is gone.
    if (!m_body)
        return -1;
    const QByteArray piece = m_body->read(qMin(kMaxBodyPieceLength, m_bodyEnd - m_bodyPosition));
    // An empty read before m_bodyEnd means the device holds less than its size said.
    if (piece.isEmpty())
        return -1;
    const qint64 n = m_socket->write(piece);
    // A short write fails the response, since the rest of that piece is not kept for a retry.
    if (n != piece.size())
        return -1;
    m_bodyPosition += n;
    return written + n;
}

void HttpResponseStreamWriter::onBytesWritten(qint64 bytes)
{
    // Ignores a bytes-written report that arrives while write() itself runs, so write() is never
    // re-entered.
    if (m_context == nullptr || m_isInWrite)
        return;
    Q_EMIT progressed();
    if (bytes < 0) {
        Q_EMIT error();
        return;
    }
    m_isInWrite = true;
    const qint64 written = write();
    m_isInWrite = false;
    if (written < 0) {
        Q_EMIT error();
        return;
    }
    if (m_headerWritten < m_headerBlock.size() || m_bodyPosition < m_bodyEnd)
        return;
    // finished waits until the socket is empty and a call writes nothing. A call that writes the
    // last piece returns more than 0; the report for that piece then writes 0 and, once the socket
    // is drained, finishes.
    if (unwrittenSocketBytes() > 0 || written > 0)
        return;
    const bool keepAlive = m_keepAlive;
    // The response is released before finished is emitted, so the receiver may start the next
    // response at once.
    releaseResponse();
    Q_EMIT finished(keepAlive);
}

} // namespace http_server_core_impl
