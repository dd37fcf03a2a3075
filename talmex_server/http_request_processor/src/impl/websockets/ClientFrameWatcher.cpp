#include "impl/websockets/ClientFrameWatcher.h"

#include <QTcpSocket>
#include <QWebSocket>

#include <utility>

namespace http_request_processor_impl {

namespace {

// The codes a close frame may carry, as Qt's reader takes them.
bool isCloseCodeOfClient(quint16 code)
{
    return code > 999 && code < 5000 && code != 1004 && code != 1005 && code != 1006 && (code >= 3000 || code < 1012);
}

} // namespace

ClientFrameWatcher::ClientFrameWatcher(QTcpSocket* socket, const QByteArray& head)
    : QObject(socket), m_socket(socket), m_head(head)
{
    connect(socket, &QTcpSocket::readyRead, this, &ClientFrameWatcher::onBytesArrived);
}

void ClientFrameWatcher::start(QWebSocket* webSocket)
{
    m_webSocket = webSocket;
    m_isStarted = true;
    m_head.clear();
    if (m_hasRefusedFrame) {
        closeWebSocket();
        return;
    }
    const bool wereFramesHeld = std::exchange(m_isHoldingFrames, false);
    if (wereFramesHeld)
        m_socket->rollbackTransaction();
    // What of the frames fed so far the WebSocket has not taken yet waits.
    m_unreadBeforeReader = m_socket->bytesAvailable();
    m_unreadStart = m_fedEnd - m_unreadBeforeReader;
    // Connected after the reader of the WebSocket built on the socket.
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientFrameWatcher::onBytesTaken);
    // The frames held back reach the WebSocket once it is set up, on the
    // socket's thread.
    if (wereFramesHeld)
        QMetaObject::invokeMethod(m_socket, [socket = m_socket] { Q_EMIT socket->readyRead(); }, Qt::QueuedConnection);
}

void ClientFrameWatcher::onBytesArrivedWithRequest()
{
    const QByteArray unread = m_socket->peek(m_socket->bytesAvailable());
    const bool isHeadRead = m_isHoldingFrames || !unread.startsWith(m_head);
    const qint64 frameBytes = m_heldBytes + unread.size() - (isHeadRead ? 0 : m_head.size());
    if (frameBytes > m_fedEnd) {
        const qint64 size = frameBytes - m_fedEnd;
        m_fedEnd = frameBytes;
        if (!feed(unread.constData() + (unread.size() - size), size))
            m_hasRefusedFrame = true;
    }
    // Once the handshake has taken the head, the WebSocket reads what is
    // left: none of it once a frame had no mask. Qt's WebSocket takes up the
    // frames that wait while it is being built, before it knows that it is
    // a server's (its answers would go masked): they are held back (read in
    // a transaction that start() rolls back) until it is set up.
    if (!isHeadRead)
        return;
    if (m_hasRefusedFrame) {
        shutOut();
        return;
    }
    if (unread.isEmpty())
        return;
    if (!m_isHoldingFrames) {
        m_socket->startTransaction();
        m_isHoldingFrames = true;
    }
    m_heldBytes += m_socket->read(unread.size()).size();
}

void ClientFrameWatcher::onBytesArrived()
{
    if (!m_isWatching)
        return;
    if (!m_isStarted) {
        onBytesArrivedWithRequest();
        return;
    }
    const QByteArray unread = m_socket->peek(m_socket->bytesAvailable());
    m_unreadBeforeReader = unread.size();
    // Bytes taken by somebody else before the watcher saw them: where the
    // frames are is no longer known.
    if (m_fedEnd < m_unreadStart) {
        m_isWatching = false;
        return;
    }
    const qint64 end = m_unreadStart + unread.size();
    if (end <= m_fedEnd)
        return;
    const qint64 from = m_fedEnd - m_unreadStart;
    m_fedEnd = end;
    if (!feed(unread.constData() + from, unread.size() - from))
        closeWebSocket();
}

void ClientFrameWatcher::shutOut()
{
    if (!m_isWatching)
        return;
    m_isWatching = false;
    if (std::exchange(m_isHoldingFrames, false))
        m_socket->commitTransaction();
    m_socket->skip(m_socket->bytesAvailable());
    disconnect(m_socket, &QTcpSocket::readyRead, this, nullptr);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->skip(m_socket->bytesAvailable()); });
}

void ClientFrameWatcher::closeWebSocket()
{
    shutOut();
    if (m_webSocket)
        m_webSocket->close(QWebSocketProtocol::CloseCodeProtocolError, m_refusal);
}

void ClientFrameWatcher::onBytesTaken()
{
    if (!m_isWatching)
        return;
    m_unreadStart += m_unreadBeforeReader - m_socket->bytesAvailable();
    m_unreadBeforeReader = m_socket->bytesAvailable();
}

bool ClientFrameWatcher::feed(const char* data, qint64 size)
{
    qint64 at = 0;
    while (at < size) {
        // Qt's reader would answer a close code no client may send naming
        // another code: the code received is named here.
        while (!m_closeMask.isEmpty() && m_closeCode.size() < 2 && m_payloadLeft > 0 && at < size) {
            m_closeCode.append(char(data[at++] ^ m_closeMask.at(m_closeCode.size())));
            --m_payloadLeft;
            if (m_closeCode.size() < 2)
                continue;
            const quint16 code = quint16((quint8(m_closeCode.at(0)) << 8) | quint8(m_closeCode.at(1)));
            if (!isCloseCodeOfClient(code)) {
                m_refusal = QStringLiteral("Invalid close code %1 detected.").arg(code);
                return false;
            }
        }
        if (m_payloadLeft > 0) {
            const qint64 skipped = qint64(qMin<quint64>(m_payloadLeft, quint64(size - at)));
            m_payloadLeft -= quint64(skipped);
            at += skipped;
            continue;
        }
        if (at >= size)
            break;
        m_header.append(data[at++]);
        if (m_header.size() < 2)
            continue;
        const quint8 second = quint8(m_header.at(1));
        if ((second & 0x80) == 0) {
            m_refusal = QStringLiteral("Unmasked frame");
            return false;
        }
        const quint8 length7 = second & 0x7f;
        const int lengthBytes = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
        // Two bytes, the extended length, the masking key.
        if (m_header.size() < 2 + lengthBytes + 4)
            continue;
        quint64 payloadLength = length7;
        if (lengthBytes > 0) {
            payloadLength = 0;
            for (int i = 0; i < lengthBytes; ++i)
                payloadLength = (payloadLength << 8) | quint8(m_header.at(2 + i));
        }
        m_payloadLeft = payloadLength;
        const bool isClose = (quint8(m_header.at(0)) & 0x0f) == 0x8;
        m_closeMask = isClose ? m_header.right(4) : QByteArray();
        m_closeCode.clear();
        m_header.clear();
    }
    return true;
}

} // namespace http_request_processor_impl
