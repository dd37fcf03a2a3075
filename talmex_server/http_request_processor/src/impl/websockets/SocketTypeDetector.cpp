#include "impl/websockets/SocketTypeDetector.h"

#include "tls_socket/TlsServerSocket.h"

#include <QDebug>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace http_request_processor_impl {

namespace {

// The per-socket time-out timer, found again by its name.
const char* const kDetectionTimerName = "talmexSocketTypeDetectionTimer";

// Whether the client has sent its last byte: its close may have come before
// the socket reached the detector, which then never hears of it.
bool hasStoppedSending(const QTcpSocket* socket)
{
    const auto* tlsSocket = qobject_cast<const TlsServerSocket*>(socket);
    return socket->state() != QAbstractSocket::ConnectedState || (tlsSocket != nullptr && tlsSocket->isPeerClosed());
}

} // namespace

QString requestHeadValue(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n').mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(line.mid(colon + 1).trimmed());
    }
    return QString();
}

SocketTypeDetector::SocketTypeDetector(const QString& webSocketPath, QObject* parent, int timeoutMs)
    : QObject(parent), m_prefix("GET " + webSocketPath.toUtf8() + ' '), m_timeoutMs(timeoutMs)
{
}

void SocketTypeDetector::detect(QTcpSocket* socket)
{
    // Held by the detector until it decides, so that it goes with the
    // detector at the latest.
    socket->setParent(this);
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
    // A client that sends no more before it is decided (after the check of
    // its last bytes) never will be.
    const auto dropIfUndecided = [guarded] {
        if (guarded && isUndecided(guarded)) {
            guarded->abort();
            guarded->deleteLater();
        }
    };
    connect(socket, &QTcpSocket::readChannelFinished, this, dropIfUndecided, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0)
        Q_EMIT socket->readyRead();
    if (hasStoppedSending(socket))
        QMetaObject::invokeMethod(this, dropIfUndecided, Qt::QueuedConnection);
}

bool SocketTypeDetector::isUndecided(QTcpSocket* socket)
{
    return socket->findChild<QTimer*>(QLatin1String(kDetectionTimerName), Qt::FindDirectChildrenOnly) != nullptr;
}

void SocketTypeDetector::release(QTcpSocket* socket)
{
    disconnect(socket, nullptr, this, nullptr);
    disconnect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    delete socket->findChild<QTimer*>(QLatin1String(kDetectionTimerName), Qt::FindDirectChildrenOnly);
    socket->setParent(nullptr);
}

void SocketTypeDetector::check(QTcpSocket* socket)
{
    // A check queued before the decision finds the timer gone.
    if (!isUndecided(socket))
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
    if (const qsizetype headEnd = head.indexOf("\r\n\r\n"); headEnd >= 0) {
        release(socket);
        // A plain request of the stream's path is answered as such.
        if (requestHeadValue(head.left(headEnd), QByteArrayLiteral("Upgrade"))
                .contains(QLatin1String("websocket"), Qt::CaseInsensitive))
            Q_EMIT newWebSocketConnection(socket);
        else
            Q_EMIT newTcpSocketConnection(socket);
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
