#pragma once

#include <QObject>
#include <QPointer>

class HttpRequestContext;
class QIODevice;

namespace http_server_core_impl {

// Writes one response at a time onto the connection: its header block, then
// its body (whole or one byte range) in pieces as the socket drains, so a
// large body never sits in memory. A HEAD request gets the header block only.
class HttpResponseStreamWriter : public QObject {
    Q_OBJECT
public:
    HttpResponseStreamWriter(QIODevice* socket, QObject* parent);
    ~HttpResponseStreamWriter() override;

    // Takes the context over (and deletes it when done). closeAfter ends the
    // connection after this response whatever the request asked. False when
    // the response cannot be started.
    bool writeResponse(HttpRequestContext* context, bool closeAfter);
    bool isWriting() const { return m_context != nullptr; }
    // The response being written leaves the connection open after it.
    bool isKeepingConnection() const { return isWriting() && m_keepAlive; }
    // Bytes of the response being written still held in memory: the rest of
    // an in-memory body and what the socket has not sent yet.
    qint64 unsentBytes() const;
    // Lets the response being written go at once, unfinished: its context is
    // deleted now, with its body. Neither finished nor error follows.
    void abandonResponse();
    // Bytes an in-memory body of the context's response would hold.
    static qint64 inMemoryBodyBytes(const HttpRequestContext& context);

    // The connection stays open after the context's (ready) response: the
    // request asked for keep-alive and the response does not say close.
    static bool keepsConnectionOpen(const HttpRequestContext& context);

Q_SIGNALS:
    void finished(bool keepAliveConnection);
    void error();
    // Bytes left the socket.
    void progressed();

private Q_SLOTS:
    void onBytesWritten(qint64 bytes);

private:
    bool prepare(bool closeAfter);
    qint64 write();
    qint64 unwrittenSocketBytes() const;
    void releaseResponse();

    QPointer<QIODevice> m_socket;
    // Guarded: an application may delete an exchange it has answered.
    QPointer<HttpRequestContext> m_context;
    QPointer<QIODevice> m_body;
    QByteArray m_headerBlock;
    qint64 m_headerWritten = 0;
    qint64 m_bodyPosition = 0;
    qint64 m_bodyEnd = 0;
    bool m_keepAlive = false;
    bool m_isInWrite = false;
    QMetaObject::Connection m_bytesWrittenConnection;
    QMetaObject::Connection m_contextDestroyedConnection;
};

} // namespace http_server_core_impl
