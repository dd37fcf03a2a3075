#pragma once

#include <QByteArray>
#include <QObject>

class QTcpSocket;

namespace http_request_processor_impl {

// How long a socket handed to the web interface may take to show whether it
// opens the event stream.
constexpr int kSocketTypeDetectionTimeoutMs = 30000;
// The whole request head that opens the event stream must fit in this.
constexpr int kMaxEventStreamHeadSize = 8192;

// The value of the first header of that name (compared without letter case)
// in a request head; a null string when it has none.
QString requestHeadValue(const QByteArray& head, const QByteArray& name);

// Sorts the sockets of the web interface by their first bytes, without
// consuming them: those whose request head begins with "GET <event-stream
// path> " and asks for the WebSocket upgrade open the WebSocket event stream,
// all others carry plain HTTP. A socket is decided as soon as its bytes
// differ from that prefix, so a short request is served; a request of the
// event-stream path is decided once its whole head has come, and one whose
// head outgrows kMaxEventStreamHeadSize is answered 431 and closed; a socket
// that stays undecided for the time-out, or whose client sends no more while
// it is undecided, is closed and deleted.
class SocketTypeDetector : public QObject {
    Q_OBJECT
public:
    SocketTypeDetector(const QString& webSocketPath, QObject* parent, int timeoutMs = kSocketTypeDetectionTimeoutMs);

    // Starts watching the socket, which the detector holds (as its parent)
    // until it decides.
    void detect(QTcpSocket* socket);

Q_SIGNALS:
    // The receiver owns the socket.
    void newTcpSocketConnection(QTcpSocket* socket);
    void newWebSocketConnection(QTcpSocket* socket);

private:
    static bool isUndecided(QTcpSocket* socket);
    void check(QTcpSocket* socket);
    void release(QTcpSocket* socket);

    QByteArray m_prefix;
    int m_timeoutMs;
};

} // namespace http_request_processor_impl
