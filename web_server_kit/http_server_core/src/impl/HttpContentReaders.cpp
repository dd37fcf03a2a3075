#include "impl/HttpContentReaders.h"

#include <QIODevice>

#include <cstring>

namespace http_server_core_impl {

namespace {
bool isReadableDevice(const QIODevice* device)
{
    return device != nullptr && device->isReadable();
}

// A field name is a token (RFC 9110 5.1, 5.6.2): no white space, no
// delimiters. White space before the colon in particular must not pass
// (RFC 9112 5.1): a reader that trimmed it would take "Content-Length : 5"
// for a length that a proxy in front of the server ignored.
bool isHeaderFieldName(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        const bool isAlphaNumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!isAlphaNumeric && (c == '\0' || !std::strchr("!#$%&'*+-.^_`|~", c)))
            return false;
    }
    return true;
}
} // namespace

HttpLineReadResult readHttpLine(QIODevice* device, qint64 maxLength, QByteArray* line, qint64* rawLength)
{
    if (maxLength < 1)
        return HttpLineReadResult::TooLarge;
    if (!device->canReadLine())
        return device->bytesAvailable() > maxLength ? HttpLineReadResult::TooLarge : HttpLineReadResult::Wait;
    *line = device->readLine(maxLength + 1);
    *rawLength = line->size();
    if (line->size() > maxLength || !line->endsWith('\n'))
        return HttpLineReadResult::TooLarge;
    line->chop(line->endsWith("\r\n") ? 2 : 1);
    return HttpLineReadResult::Line;
}

HttpContentReadResult readContentLine(QIODevice* device, qint64 maxLength, QByteArray* line, qint64* rawLength,
                                      bool* hasLine)
{
    const HttpLineReadResult result = readHttpLine(device, maxLength, line, rawLength);
    *hasLine = result == HttpLineReadResult::Line;
    // A CR inside a line is a line end to some readers and not to others, so
    // two readers of the same request would see different headers; a NUL
    // ends texts early. Neither belongs in a request's head.
    if (*hasLine && (line->contains('\r') || line->contains('\0'))) {
        *hasLine = false;
        return HttpContentReadResult::Malformed;
    }
    return result == HttpLineReadResult::TooLarge ? HttpContentReadResult::TooLarge : HttpContentReadResult::Ok;
}

HttpContentReadResult HttpContentRequestLineReader::read(QIODevice* device)
{
    if (m_isComplete)
        return HttpContentReadResult::Ok;
    if (!isReadableDevice(device))
        return HttpContentReadResult::Malformed;
    QByteArray line;
    qint64 rawLength = 0;
    bool hasLine = false;
    const HttpContentReadResult lineResult = readContentLine(device, m_maxLineLength, &line, &rawLength, &hasLine);
    if (!hasLine)
        return lineResult;
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[1].isEmpty() || parts[2].isEmpty())
        return HttpContentReadResult::Malformed;
    if (!HttpMethod::fromString(QString::fromUtf8(parts[0]), &m_method))
        return HttpContentReadResult::Malformed;
    m_uri = QString::fromUtf8(parts[1]);
    m_version = QString::fromUtf8(parts[2]);
    m_isComplete = true;
    return HttpContentReadResult::Ok;
}

HttpContentReadResult HttpContentHeadersReader::read(QIODevice* device)
{
    if (m_isComplete)
        return HttpContentReadResult::Ok;
    if (!isReadableDevice(device))
        return HttpContentReadResult::Malformed;
    for (;;) {
        QByteArray line;
        qint64 rawLength = 0;
        const qint64 maxLength = qMin(m_maxLineLength, m_maxBlockLength - m_blockLength);
        bool hasLine = false;
        const HttpContentReadResult lineResult = readContentLine(device, maxLength, &line, &rawLength, &hasLine);
        if (!hasLine)
            return lineResult;
        m_blockLength += rawLength;
        if (line.isEmpty()) {
            m_isComplete = true;
            return HttpContentReadResult::Ok;
        }
        // A line that starts with white space would continue the previous
        // one (obsolete folding), which is not accepted.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return HttpContentReadResult::Malformed;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            return HttpContentReadResult::Malformed;
        const QByteArray name = line.left(colon);
        if (!isHeaderFieldName(name))
            return HttpContentReadResult::Malformed;
        if (m_headers.size() >= m_maxHeaderCount)
            return HttpContentReadResult::TooLarge;
        m_headers.add(QString::fromUtf8(name), QString::fromUtf8(line.mid(colon + 1).trimmed()));
    }
}

HttpContentReadResult HttpContentDefinedSizeBodyReader::read(QIODevice* device)
{
    if (!isReadableDevice(device))
        return HttpContentReadResult::Malformed;
    const qint64 count = qMin(m_expectedLength - m_readLength, device->bytesAvailable());
    if (count <= 0)
        return HttpContentReadResult::Ok;
    if (m_use == Use::Discard) {
        const qint64 skipped = device->skip(count);
        if (skipped < 0)
            return HttpContentReadResult::Malformed;
        m_readLength += skipped;
        return HttpContentReadResult::Ok;
    }
    m_body += device->read(count);
    m_readLength = m_body.size();
    return HttpContentReadResult::Ok;
}

bool HttpContentDefinedSizeBodyReader::applyTo(PendingHttpRequest* request)
{
    if (!isComplete())
        return false;
    request->m_messageBody = m_body;
    return true;
}

} // namespace http_server_core_impl
