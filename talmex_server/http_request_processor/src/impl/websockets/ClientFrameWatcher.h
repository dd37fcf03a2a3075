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
// frame), and Qt's reader gets nothing more of the client. So does a close
// frame whose code no client may send, with a text naming the code received
// (Qt's own text names 1002 instead). It only peeks:
// Qt's reader takes the bytes as before. Lives on the socket (its child) and
// goes with it.
class ClientFrameWatcher : public QObject {
public:
    // Made before the handshake reads the request, whose whole head (head)
    // the socket holds unread: every byte after it is a frame, those the
    // client sent along with its request included. It hears of new bytes
    // before the handshake and the WebSocket do.
    ClientFrameWatcher(QTcpSocket* socket, const QByteArray& head);

    // The WebSocket the handshake built on the socket; closed at once when
    // a frame that came with the request was refused.
    void start(QWebSocket* webSocket);

private:
    // Before and after Qt's reader, on every arrival of bytes.
    void onBytesArrived();
    void onBytesTaken();
    // Before the WebSocket is built: the handshake reads the whole head at
    // once, and the WebSocket takes up the frames after it only after the
    // watcher (whose slot comes first) has seen them.
    void onBytesArrivedWithRequest();
    // Takes the client's next bytes; false at a frame without a mask or a
    // close frame with a code no client may send (m_refusal then says which).
    bool feed(const char* data, qint64 size);
    // Qt's reader gets nothing more of this client.
    void shutOut();
    // And the WebSocket closes with 1002 and the refusal's text.
    void closeWebSocket();

    QTcpSocket* m_socket;
    QPointer<QWebSocket> m_webSocket;
    // The request head until the WebSocket is built.
    QByteArray m_head;
    bool m_isStarted = false;
    bool m_isWatching = true;
    bool m_hasRefusedFrame = false;
    // Frames read in a transaction while the WebSocket is being built.
    bool m_isHoldingFrames = false;
    qint64 m_heldBytes = 0;
    // Offsets in the client's byte stream after the head: of the socket's
    // first unread byte and of the first byte not yet fed.
    qint64 m_unreadStart = 0;
    qint64 m_fedEnd = 0;
    qint64 m_unreadBeforeReader = 0;
    // The header of the frame under way, as far as it came, and the bytes of
    // its payload still to come.
    QByteArray m_header;
    quint64 m_payloadLeft = 0;
    // Of a close frame under way: its masking key, and the first bytes of its
    // payload (the code) as they came, unmasked.
    QByteArray m_closeMask;
    QByteArray m_closeCode;
    // Why the client's frames are refused.
    QString m_refusal;
};

} // namespace http_request_processor_impl
