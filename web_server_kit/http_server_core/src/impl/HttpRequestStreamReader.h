#pragma once

#include "HttpServerLimits.h"
#include "impl/HttpContentReaders.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class HttpRequest;
class QIODevice;

namespace http_server_core_impl {

// Turns the bytes of one connection into HttpRequest objects, one after
// another, through a request-line, a header-block and a body reader.
class HttpRequestStreamReader : public QObject {
    Q_OBJECT
public:
    // Told the headers of a request with a body (as a request without body,
    // which the callee owns); false refuses the body and stops reading. A
    // refusal status other than 0 says the reader itself cannot take the body
    // (411, 413 or 501), or no more of it (400: too many parts, 507: its
    // parts cannot be stored): the callee answers with it and the reading
    // stops.
    using BodyAdmission = std::function<bool(HttpRequest* headersOnly, int refusalStatus)>;

    HttpRequestStreamReader(QIODevice* socket, const HttpServerLimits& limits, QObject* parent);
    ~HttpRequestStreamReader() override;

    void setBodyAdmission(const BodyAdmission& admission) { m_bodyAdmission = admission; }
    // Where multipart part files go (see HttpServer::setUploadFolder).
    void setUploadFolder(const QString& folder) { m_uploadFolder = folder; }
    // Drops the request being read (and with it an upload's files) and reads
    // no more.
    void stop();
    // A paused reader leaves further bytes in the socket.
    void setPaused(bool paused);
    bool isPaused() const { return m_isPaused; }
    // Called by the body admission (which then returns true): the body is
    // not read until releaseBody() says whether it is taken after all.
    void holdBody() { m_isBodyHeld = true; }
    bool isBodyHeld() const { return m_isBodyHeld; }
    // Reads the held body, or drops the request and reads no more.
    void releaseBody(bool isAdmitted);
    // Between a request's first byte and the end of its header block.
    bool isInsideRequestHead() const;
    // Between the end of a request's header block and the end of its body.
    bool isInsideRequestBody() const;
    // It has taken all it can of what the socket holds and waits for more
    // (what is left, if anything, is a line not yet ended): not stopped,
    // paused or holding a body, and no read is due.
    bool isAwaitingBytes() const;
    // The body length the request being read declares; -1 without one.
    qint64 declaredBodyLength() const { return m_declaredBodyLength; }
    // What the body of the request being read will hold in memory: its
    // declared length, unless it goes to disk (multipart) or is dropped.
    qint64 inMemoryBodyLength() const { return m_inMemoryBodyLength; }
    // Held while the body is read, then a child of the request built from it
    // (so it goes with the request); dropped with a request not finished.
    void holdWithBody(std::unique_ptr<QObject> holding) { m_bodyHolding = std::move(holding); }

    // Reads what the socket holds; driven by readyRead.
    void readAvailable();

    static HttpRequest* buildHttpRequest(const PendingHttpRequest& pending, const QHostAddress& peerAddress);

Q_SIGNALS:
    // The receiver owns the request.
    void httpRequestReady(HttpRequest* request);
    void error();
    // After every read pass.
    void readPassFinished();

private Q_SLOTS:
    void onTcpSocketReadyRead();

private:
    // Null when the body cannot be read; *refusalStatus then is the status
    // that says why, or 0 for a request too malformed to answer.
    std::unique_ptr<HttpContentAbstractBodyReader> createContentBodyReader(int* refusalStatus);
    void reset();
    void fail();
    void scheduleRead();

    QPointer<QIODevice> m_socket;
    // Of the socket, taken once: the requests carry it instead of the socket.
    QHostAddress m_peerAddress;
    HttpServerLimits m_limits;
    std::unique_ptr<PendingHttpRequest> m_pendingRequest;
    std::unique_ptr<HttpContentAbstractReader> m_currentReader;
    BodyAdmission m_bodyAdmission;
    QString m_uploadFolder;
    qint64 m_declaredBodyLength = -1;
    qint64 m_inMemoryBodyLength = 0;
    std::unique_ptr<QObject> m_bodyHolding;
    bool m_isPaused = false;
    bool m_isBodyHeld = false;
    bool m_isStopped = false;
    bool m_isReadScheduled = false;
};

} // namespace http_server_core_impl
