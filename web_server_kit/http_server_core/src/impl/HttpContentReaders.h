#pragma once

#include "HttpHeaders.h"
#include "HttpMethod.h"
#include "HttpMultipartFormBodyPart.h"
#include "HttpServerLimits.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

namespace http_server_core_impl {

// Ok also means "waiting for more bytes". Every error closes the connection.
// StoreFailed: the body could not be written where it is kept (a full disk,
// a folder that cannot be written): the client is told so, with 507.
// TooManyParts: a multipart body has more parts than the limit: the client
// is told so, with 400.
enum class HttpContentReadResult { Ok = 0, Malformed = 1, TooLarge = 2, StoreFailed = 3, TooManyParts = 4 };

// The request being read.
struct PendingHttpRequest {
    HttpMethod m_method;
    QString m_uri;
    QString m_version;
    HttpHeaders m_headers;
    QByteArray m_messageBody;
    QString m_multipartBoundary;
    QList<HttpMultipartFormBodyPart> m_multipartParts;
};

// Reads one piece of a request from a device, only from bytes already there.
class HttpContentAbstractReader {
public:
    enum Kind { RequestLine = 0, Headers = 1, Body = 2 };

    virtual ~HttpContentAbstractReader() = default;
    virtual int kind() const = 0;
    virtual HttpContentReadResult read(QIODevice* device) = 0;
    virtual bool isComplete() const = 0;
};

class HttpContentAbstractBodyReader : public HttpContentAbstractReader {
public:
    int kind() const override { return Body; }
    // Stores what was read; false while incomplete.
    virtual bool applyTo(PendingHttpRequest* request) = 0;
    // False for a body known to be empty.
    virtual bool expectsData() const = 0;
};

enum class HttpLineReadResult { Line, Wait, TooLarge };

// One line of at most maxLength bytes (its line end, CR LF or LF, included)
// into *line without its line end. A line that cannot end within maxLength
// is TooLarge as soon as more bytes than that are buffered. *rawLength gets
// the bytes consumed.
HttpLineReadResult readHttpLine(QIODevice* device, qint64 maxLength, QByteArray* line, qint64* rawLength);
// The same for a content reader: Ok with *hasLine false means waiting; a line
// holding a CR or a NUL is Malformed (with *hasLine false).
HttpContentReadResult readContentLine(QIODevice* device, qint64 maxLength, QByteArray* line, qint64* rawLength,
                                      bool* hasLine);

class HttpContentRequestLineReader : public HttpContentAbstractReader {
public:
    explicit HttpContentRequestLineReader(qint64 maxLineLength) : m_maxLineLength(maxLineLength) {}
    int kind() const override { return RequestLine; }
    HttpContentReadResult read(QIODevice* device) override;
    bool isComplete() const override { return m_isComplete; }

    HttpMethod method() const { return m_method; }
    const QString& uri() const { return m_uri; }
    const QString& version() const { return m_version; }

private:
    qint64 m_maxLineLength;
    HttpMethod m_method;
    QString m_uri;
    QString m_version;
    bool m_isComplete = false;
};

// A header block up to its empty line; also the headers of multipart parts.
// Names must be tokens (white space before the colon is refused); values
// are trimmed of white space; folded lines are refused.
class HttpContentHeadersReader : public HttpContentAbstractReader {
public:
    explicit HttpContentHeadersReader(const HttpServerLimits& limits)
        : m_maxLineLength(limits.m_maxLineLength)
        , m_maxBlockLength(limits.m_maxHeaderBlockLength)
        , m_maxHeaderCount(limits.m_maxHeaderCount)
    {
    }
    int kind() const override { return Headers; }
    HttpContentReadResult read(QIODevice* device) override;
    bool isComplete() const override { return m_isComplete; }

    const HttpHeaders& headers() const { return m_headers; }
    qint64 blockLength() const { return m_blockLength; }

private:
    qint64 m_maxLineLength;
    qint64 m_maxBlockLength;
    int m_maxHeaderCount;
    HttpHeaders m_headers;
    qint64 m_blockLength = 0;
    bool m_isComplete = false;
};

// A body of declared length, grown as its bytes arrive. A discarded body is
// consumed and dropped (the body of a method that takes none), so its bytes
// never pass for the next request.
class HttpContentDefinedSizeBodyReader : public HttpContentAbstractBodyReader {
public:
    enum class Use { Keep, Discard };

    explicit HttpContentDefinedSizeBodyReader(qint64 expectedLength, Use use = Use::Keep)
        : m_expectedLength(expectedLength)
        , m_use(use)
    {
    }
    HttpContentReadResult read(QIODevice* device) override;
    bool isComplete() const override { return m_readLength == m_expectedLength; }
    bool applyTo(PendingHttpRequest* request) override;
    bool expectsData() const override { return m_use == Use::Keep && m_expectedLength > 0; }

private:
    qint64 m_expectedLength;
    Use m_use;
    qint64 m_readLength = 0;
    QByteArray m_body;
};

} // namespace http_server_core_impl
