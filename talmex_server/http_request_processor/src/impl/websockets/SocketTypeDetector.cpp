#include "impl/websockets/SocketTypeDetector.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace http_request_processor_impl {

namespace {

// The per-socket time-out timer, found again by its name.
const char* const kDetectionTimerName = "talmexSocketTypeDetectionTimer";

} // namespace

SocketTypeDetector::SocketTypeDetector(const QString& webSocketPath, QObject* parent, int timeoutMs)
    : QObject(parent), m_prefix("GET " + webSocketPath.toUtf8() + ' '), m_timeoutMs(timeoutMs)
{
}

void SocketTypeDetector::detect(QTcpSocket* socket)
{
    auto* timer = new QTimer(socket);
    timer->setObjectName(QLatin1String(kDetectionTimerName));
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, [socket] {
        qWarning() << "Socket type not detected in time; closing" << socket->peerAddress().toString();
        socket->abort();
        socket->deleteLater();
    });
    timer->start(m_timeoutMs);
    // Checks run on a later pass of the event loop; the socket may go
    // meanwhile.
    QPointer<QTcpSocket> guarded(socket);
    connect(socket, &QTcpSocket::readyRead, this, [this, guarded] {
        if (guarded)
            check(guarded);
    }, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0)
        Q_EMIT socket->readyRead();
}

void SocketTypeDetector::release(QTcpSocket* socket)
{
    disconnect(socket, nullptr, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    delete socket->findChild<QTimer*>(QLatin1String(kDetectionTimerName), Qt::FindDirectChildrenOnly);
}

void SocketTypeDetector::check(QTcpSocket* socket)
{
    // A check queued before the decision finds the timer gone.
    if (socket->findChild<QTimer*>(QLatin1String(kDetectionTimerName), Qt::FindDirectChildrenOnly) == nullptr)
        return;
    const QByteArray start = socket->peek(m_prefix.size());
    if (!m_prefix.startsWith(start)) {
        release(socket);
        Q_EMIT newTcpSocketConnection(socket);
        return;
    }
    if (start.size() < m_prefix.size())
        return;
    // The WebSocket handshake reads the head without a bound of its own:
    // it gets only a whole head of bounded size.
    const QByteArray head = socket->peek(kMaxEventStreamHeadSize);
    if (head.contains("\r\n\r\n")) {
        release(socket);
        Q_EMIT newWebSocketConnection(socket);
    } else if (head.size() >= kMaxEventStreamHeadSize) {
        qWarning().noquote() << "Event stream request head from" << socket->peerAddress().toString()
                             << "exceeds" << kMaxEventStreamHeadSize << "bytes; refused";
        release(socket);
        socket->write("HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n");
        // What the kernel takes at once goes; nothing waits for a client
        // that may never read.
        socket->flush();
        socket->abort();
        socket->deleteLater();
    }
}

} // namespace http_request_processor_impl
