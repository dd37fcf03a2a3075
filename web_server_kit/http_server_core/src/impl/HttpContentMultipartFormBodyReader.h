#pragma once

#include "HttpServerLimits.h"
#include "impl/HttpContentReaders.h"

#include <memory>

class QTemporaryFile;

namespace http_server_core_impl {

// The delimiters of one multipart body, built from its boundary B.
struct MultipartBoundaryDelimiters {
    explicit MultipartBoundaryDelimiters(const QByteArray& boundary);

    QByteArray m_boundary;          // B
    QByteArray m_firstDelimiterLine; // "--" B, the body's first line
    QByteArray m_separator;          // CR LF "--" B
};

// Parameters of a "Content-Disposition" value (name, filename, ...): pieces
// split at ";", each with exactly one "="; quotes removed from the value.
HttpParameters parseContentDispositionParameters(const QString& contentDisposition);

// A multipart/form-data body: each part's headers are read like a request's
// header block, its data is streamed into a temporary file. A CR LF "--" B
// not followed by CR LF or "--" CR LF is part data. The whole body and the
// number of parts are limited (a part beyond the number is TooManyParts, found
// once its headers are in); a failed body leaves no file behind. The part
// files go into the upload folder (the system's temporary folder when it is
// empty); one that cannot be made or written fails the body as StoreFailed. With a
// declared length (not -1) the body ends there: what follows the closing
// delimiter within it is dropped, and a body that runs past it is refused.
class HttpContentMultipartFormBodyReader : public HttpContentAbstractBodyReader {
public:
    HttpContentMultipartFormBodyReader(const QByteArray& boundary, const HttpServerLimits& limits,
                                       qint64 declaredLength = -1, const QString& uploadFolder = QString());
    ~HttpContentMultipartFormBodyReader() override;

    HttpContentReadResult read(QIODevice* device) override;
    bool isComplete() const override { return m_state == State::Complete; }
    bool applyTo(PendingHttpRequest* request) override;
    bool expectsData() const override { return true; }

private:
    enum class State { FirstLine, PartHeaders, PartData, Epilogue, Complete };
    enum class DelimiterMatch { None, Incomplete, NextPart, LastPart };

    HttpContentReadResult readFirstLine(QIODevice* device);
    HttpContentReadResult readPartHeaders(QIODevice* device);
    HttpContentReadResult readPartData(QIODevice* device);
    HttpContentReadResult readEpilogue(QIODevice* device);
    bool isPastDeclaredLength() const { return m_declaredLength >= 0 && m_consumedLength > m_declaredLength; }
    DelimiterMatch matchDelimiter(const char* bytes, qsizetype length, qsizetype* delimiterLength) const;
    HttpContentReadResult writePartData(QIODevice* device, qsizetype count);
    // Logs why the part file could not take the data.
    HttpContentReadResult storeFailed() const;
    bool finishPart(bool isLast);
    void startPartHeaders();

    MultipartBoundaryDelimiters m_delimiters;
    HttpServerLimits m_limits;
    qint64 m_declaredLength;
    QString m_uploadFolder;
    State m_state = State::FirstLine;
    qint64 m_consumedLength = 0;
    std::unique_ptr<HttpContentHeadersReader> m_headersReader;
    HttpHeaders m_partHeaders;
    std::unique_ptr<QTemporaryFile> m_partFile;
    QList<HttpMultipartFormBodyPart> m_parts;
};

} // namespace http_server_core_impl
