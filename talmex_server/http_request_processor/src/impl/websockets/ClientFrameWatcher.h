#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>

class QTcpSocket;
class QWebSocket;

namespace http_request_processor_impl {

// Reads along the headers of the frames a client sends under its WebSocket,
// ahead of Qt's reader, which takes frames without a mask too: a client frame
// without a mask closes the WebSocket with 1002 (a client must mask every
// frame). It only peeks: Qt's reader takes the bytes as before. Lives on the
// socket (its child) and goes with it.
class ClientFrameWatcher : public QObject {
public:
    // Made before the WebSocket is built on the socket, so that it hears of
    // new bytes before Qt's reader does.
    explicit ClientFrameWatcher(QTcpSocket* socket);

    // The socket's unread bytes are the WebSocket's frames from now on.
    // Bytes the client sent along with its request, before it was answered,
    // leave the watcher off: where Qt's reader takes them up is not known.
    void start(QWebSocket* webSocket);

private:
    // Before and after Qt's reader, on every arrival of bytes.
    void onBytesArrived();
    void onBytesTaken();
    // Takes the client's next bytes; false at a frame without a mask.
    bool feed(const char* data, qint64 size);

    QTcpSocket* m_socket;
    QPointer<QWebSocket> m_webSocket;
    bool m_isWatching = false;
    // Offsets in the client's byte stream: of the socket's first unread byte
    // and of the first byte not yet fed.
    qint64 m_unreadStart = 0;
    qint64 m_fedEnd = 0;
    qint64 m_unreadBeforeReader = 0;
    // The header of the frame under way, as far as it came, and the bytes of
    // its payload still to come.
    QByteArray m_header;
    quint64 m_payloadLeft = 0;
};

} // namespace http_request_processor_impl
