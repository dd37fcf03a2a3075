/*
 * Reads a multipart/form-data body step by step as a state machine: the opening delimiter line,
 * then each part's header block and its data up to the next delimiter, then any epilogue up to the
 * declared length. read() can be called again whenever bytes arrive, and returns Ok both while
 * waiting and once complete. Each part's data goes straight from the device into its own temporary
 * file. m_consumedLength counts every body byte taken, checked against the multipart limit and the
 * declared length. Once complete, applyTo() hands the boundary and the parts to the pending
 * request.
 */
#include "impl/HttpContentMultipartFormBodyReader.h"

#include <QDebug>
#include <QIODevice>
#include <QStringList>
#include <QTemporaryFile>

#include <cstring>

namespace http_server_core_impl {

namespace {
// Bytes of part data looked at in one go; they stay in the socket until
// written to the part's file.
constexpr qint64 kMultipartPeekWindow = 65536;
} // namespace

// With boundary XYZ, the body must open with the line --XYZ, and every later delimiter is found
// inside part data as \r\n--XYZ. The line end before a delimiter therefore belongs to the
// delimiter, not to the part's data.
MultipartBoundaryDelimiters::MultipartBoundaryDelimiters(const QByteArray& boundary)
    : m_boundary(boundary)
    , m_firstDelimiterLine("--" + boundary)
    , m_separator("\r\n--" + boundary)
{
}

// Splits on ';' and then on '='. For form-data; name="f"; filename="a.txt", the piece form-data
// has no '=' and is skipped, giving name=f and filename=a.txt. Names are trimmed, and every double
// quote is removed from a value.
HttpParameters parseContentDispositionParameters(const QString& contentDisposition)
{
    HttpParameters parameters;
    const QStringList pieces = contentDisposition.split(QLatin1Char(';'));
    for (const QString& piece : pieces) {
        const QStringList nameAndValue = piece.split(QLatin1Char('='));
        // A piece with no '=', or with more than one, is dropped.
        if (nameAndValue.size() != 2)
            continue;
        QString value = nameAndValue[1];
        value.remove(QLatin1Char('"'));
        parameters.append(HttpParameter{false, nameAndValue[0].trimmed(), value});
    }
    return parameters;
}

HttpContentMultipartFormBodyReader::HttpContentMultipartFormBodyReader(const QByteArray& boundary,
                                                                       const HttpServerLimits& limits,
                                                                       qint64 declaredLength, const QString& uploadFolder)
    : m_delimiters(boundary)
    , m_limits(limits)
    , m_declaredLength(declaredLength)
    , m_uploadFolder(uploadFolder)
{
}

HttpContentMultipartFormBodyReader::~HttpContentMultipartFormBodyReader() = default;

HttpContentReadResult HttpContentMultipartFormBodyReader::read(QIODevice* device)
{
    // A null or unreadable device is treated as a malformed body.
    if (device == nullptr || !device->isReadable())
        return HttpContentReadResult::Malformed;
    for (;;) {
        HttpContentReadResult result = HttpContentReadResult::Ok;
        // Remembering the state lets the loop tell a step that advanced, which goes on with the
        // next state, from one that only waits for bytes, which returns.
        const State before = m_state;
        switch (m_state) {
        case State::FirstLine:
            result = readFirstLine(device);
            break;
        case State::PartHeaders:
            result = readPartHeaders(device);
            break;
        case State::PartData:
            result = readPartData(device);
            break;
        case State::Epilogue:
            result = readEpilogue(device);
            break;
        case State::Complete:
            return HttpContentReadResult::Ok;
        }
        // Bytes past the declared length belong to what the client frames as
        // the next request: the body and that length disagree.
        if (result == HttpContentReadResult::Ok && isPastDeclaredLength())
            return HttpContentReadResult::Malformed;
        // A non-Ok result ends reading; an unchanged state means the current step needs more
        // input.
        if (result != HttpContentReadResult::Ok || m_state == before)
            return result;
    }
}

HttpContentReadResult HttpContentMultipartFormBodyReader::readFirstLine(QIODevice* device)
{
    QByteArray line;
    qint64 rawLength = 0;
    bool hasLine = false;
    const HttpContentReadResult lineResult =
        readContentLine(device, m_limits.m_maxLineLength, &line, &rawLength, &hasLine);
    // If there is no complete line yet, or the line reader reports an error, that result is passed
    // on unchanged.
    if (!hasLine)
        return lineResult;
    // The line's raw length, as counted by the line reader, counts toward the declared length.
    m_consumedLength += rawLength;
    // No preamble is accepted: the first line must be exactly the delimiter.
    if (line != m_delimiters.m_firstDelimiterLine)
        return HttpContentReadResult::Malformed;
    startPartHeaders();
    return HttpContentReadResult::Ok;
}

void HttpContentMultipartFormBodyReader::startPartHeaders()
{
    // Each part gets a fresh header reader, so every block starts with the full header limits
    // again.
    m_headersReader = std::make_unique<HttpContentHeadersReader>(m_limits);
    m_state = State::PartHeaders;
}

HttpContentReadResult HttpContentMultipartFormBodyReader::readPartHeaders(QIODevice* device)
{
    const HttpContentReadResult result = m_headersReader->read(device);
    if (result != HttpContentReadResult::Ok || !m_headersReader->isComplete())
        return result;
    m_consumedLength += m_headersReader->blockLength();
    // This is checked before any file is opened for the part.
    if (m_consumedLength > m_limits.m_maxMultipartBodyLength)
        return HttpContentReadResult::TooLarge;
    // Parts are counted once the next part's headers are in: with a limit of 64, the 65th part is
    // refused here.
    if (m_parts.size() >= m_limits.m_maxMultipartParts)
        return HttpContentReadResult::TooManyParts;
    m_partHeaders = m_headersReader->headers();
    m_headersReader.reset();
    // Without an upload folder, QTemporaryFile uses the system's temporary folder; with one, the
    // files are named part.XXXXXX inside it.
    m_partFile = m_uploadFolder.isEmpty()
        ? std::make_unique<QTemporaryFile>()
        : std::make_unique<QTemporaryFile>(m_uploadFolder + QStringLiteral("/part.XXXXXX"));
    if (!m_partFile->open()) {
        qCritical() << "Cannot open a temporary file for a multipart part:" << m_partFile->errorString();
        m_partFile.reset();
        return HttpContentReadResult::StoreFailed;
    }
    m_state = State::PartData;
    return HttpContentReadResult::Ok;
}

// Classifies the bytes at a CR. It gives None if they cannot begin a delimiter, and Incomplete if
// they match so far but end too early. Otherwise it gives NextPart or LastPart, with the
// delimiter's total length. With boundary XYZ the separator has 7 bytes, so NextPart spans 9 and
// LastPart spans 11.
HttpContentMultipartFormBodyReader::DelimiterMatch
HttpContentMultipartFormBodyReader::matchDelimiter(const char* bytes, qsizetype length,
                                                   qsizetype* delimiterLength) const
{
    const QByteArray& separator = m_delimiters.m_separator;
    // Only the bytes present are compared, so a separator cut off at the end of the window still
    // counts as a possible match.
    if (std::memcmp(bytes, separator.constData(), size_t(qMin(length, separator.size()))) != 0)
        return DelimiterMatch::None;
    // What may follow the separator: CR LF (another part) or "--" CR LF (the end).
    const char* rest = bytes + qMin(length, separator.size());
    const qsizetype restLength = length - qMin(length, separator.size());
    static const char kNextPartTail[] = "\r\n";
    static const char kLastPartTail[] = "--\r\n";
    const auto matchTail = [&](const char* tail, qsizetype tailLength) {
        const qsizetype n = qMin(restLength, tailLength);
        if (std::memcmp(rest, tail, size_t(n)) != 0)
            return DelimiterMatch::None;
        // For example, a single '-' after the separator fails the \r\n tail but matches the start
        // of --\r\n, so the answer is Incomplete.
        if (n < tailLength)
            return DelimiterMatch::Incomplete;
        *delimiterLength = separator.size() + tailLength;
        return tailLength == 2 ? DelimiterMatch::NextPart : DelimiterMatch::LastPart;
    };
    // Even a full separator stays undecided until at least one byte after it shows which tail
    // follows.
    if (length < separator.size() || restLength == 0)
        return DelimiterMatch::Incomplete;
    const DelimiterMatch next = matchTail(kNextPartTail, 2);
    return next != DelimiterMatch::None ? next : matchTail(kLastPartTail, 4);
}

HttpContentReadResult HttpContentMultipartFormBodyReader::writePartData(QIODevice* device, qsizetype count)
{
    const QByteArray data = device->read(count);
    if (data.size() != count)
        return HttpContentReadResult::Malformed;
    // A short write to the part file is a storage failure, and it is logged with the file's error.
    if (m_partFile->write(data) != count)
        return storeFailed();
    return HttpContentReadResult::Ok;
}

HttpContentReadResult HttpContentMultipartFormBodyReader::storeFailed() const
{
    qCritical() << "Cannot write a multipart part to its temporary file:"
                << (m_partFile ? m_partFile->errorString() : QString());
    return HttpContentReadResult::StoreFailed;
}

// Moves part data in windows of at most 65536 bytes, reading out of the device only what is known
// to be data. A possible delimiter therefore stays unread until it can be decided.
HttpContentReadResult HttpContentMultipartFormBodyReader::readPartData(QIODevice* device)
{
    while (device->bytesAvailable() > 0) {
        // peek() leaves the bytes in the device; only the data before a delimiter is read out
        // below.
        const QByteArray window = device->peek(qMin(device->bytesAvailable(), kMultipartPeekWindow));
        qsizetype dataLength = window.size();
        qsizetype delimiterLength = 0;
        DelimiterMatch match = DelimiterMatch::None;
        // Every CR is a candidate for the separator's leading \r\n, and the first one that could
        // start a delimiter cuts the data there. With no candidate, the whole window is data.
        for (qsizetype from = 0;;) {
            const qsizetype cr = window.indexOf('\r', from);
            if (cr < 0)
                break;
            match = matchDelimiter(window.constData() + cr, window.size() - cr, &delimiterLength);
            if (match != DelimiterMatch::None) {
                dataLength = cr;
                break;
            }
            from = cr + 1;
        }
        if (dataLength > 0) {
            // The limit is checked before the bytes reach the disk.
            if (m_consumedLength + dataLength > m_limits.m_maxMultipartBodyLength)
                return HttpContentReadResult::TooLarge;
            const HttpContentReadResult written = writePartData(device, dataLength);
            if (written != HttpContentReadResult::Ok)
                return written;
            m_consumedLength += dataLength;
        }
        if (match == DelimiterMatch::Incomplete) {
            // The possible delimiter is at the very front, so nothing more can be decided until
            // more bytes arrive.
            if (dataLength == 0)
                return HttpContentReadResult::Ok; // the rest of a possible delimiter is still on its way
            // The data before a partial delimiter has been written; the next window starts at the
            // delimiter, possibly with more bytes.
            continue;
        }
        if (match == DelimiterMatch::NextPart || match == DelimiterMatch::LastPart) {
            // The delimiter counts toward the limit and the declared length just like data.
            m_consumedLength += delimiterLength;
            if (m_consumedLength > m_limits.m_maxMultipartBodyLength)
                return HttpContentReadResult::TooLarge;
            if (device->skip(delimiterLength) != delimiterLength)
                return HttpContentReadResult::Malformed;
            // The state has moved on by now, so read() continues with the next part's headers or
            // with the epilogue.
            return finishPart(match == DelimiterMatch::LastPart) ? HttpContentReadResult::Ok : storeFailed();
        }
    }
    return HttpContentReadResult::Ok;
}

HttpContentReadResult HttpContentMultipartFormBodyReader::readEpilogue(QIODevice* device)
{
    // Takes only the bytes still owed to the declared length. With 1000 declared, 990 consumed and
    // 50 available, 10 are skipped and the other 40 stay for the next request.
    const qint64 count = qMin(m_declaredLength - m_consumedLength, device->bytesAvailable());
    if (count > 0) {
        const qint64 skipped = device->skip(count);
        if (skipped < 0)
            return HttpContentReadResult::Malformed;
        m_consumedLength += skipped;
    }
    // The body is complete only at exactly the declared length; before that, more epilogue bytes
    // are awaited.
    if (m_consumedLength == m_declaredLength)
        m_state = State::Complete;
    return HttpContentReadResult::Ok;
}

bool HttpContentMultipartFormBodyReader::finishPart(bool isLast)
{
    // Flushing and rewinding let whoever reads the part start at its first byte.
    if (!m_partFile || !m_partFile->flush() || !m_partFile->seek(0))
        return false;
    HttpMultipartFormBodyPart part;
    part.setHeaders(m_partHeaders);
    part.setParameters(parseContentDispositionParameters(m_partHeaders.contentDisposition()));
    // release() hands the file to the part, so the reader no longer deletes it.
    part.setDevice(m_partFile.release());
    m_parts.append(part);
    m_partHeaders = HttpHeaders();
    // A last delimiter that ends exactly at the declared length completes the body at once;
    // otherwise the remaining bytes are epilogue.
    if (isLast)
        m_state = m_declaredLength > m_consumedLength ? State::Epilogue : State::Complete;
    else
        startPartHeaders();
    return true;
}

bool HttpContentMultipartFormBodyReader::applyTo(PendingHttpRequest* request)
{
    if (!isComplete())
        return false;
    request->m_multipartBoundary = QString::fromUtf8(m_delimiters.m_boundary);
    request->m_multipartParts = m_parts;
    return true;
}

} // namespace http_server_core_impl
