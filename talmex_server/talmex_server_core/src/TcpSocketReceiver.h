#pragma once

#include <QObject>

class GreenTimer;
class QTcpSocket;
class TalmexServer;

// Holds a freshly accepted socket until its first decrypted bytes show which
// protocol it speaks: a socket whose data begins with an HTTP method name goes
// to the web side (the server's httpRequest), any other becomes a binary
// connection of the connection pool. Looks at up to 8 bytes without
// consuming them. A peer that sends nothing within 10 s, or disconnects
// first, is dropped. Deletes itself when done.
class TcpSocketReceiver : public QObject {
public:
    static constexpr qint64 kFirstDataTimeoutMillis = 10000;
    static constexpr qint64 kResniffIntervalMillis = 1000;

    TcpSocketReceiver(QTcpSocket* tcpSocket, TalmexServer* server);
    ~TcpSocketReceiver() override;

    enum class Detection { NeedMoreData, Http, Binary };
    // Decides on the bytes seen so far: Http when they begin with a method
    // name, NeedMoreData while they are empty or a strict prefix of one.
    static Detection detect(const QByteArray& firstBytes);

private:
    void onDataMaybeAvailable();

    QTcpSocket* m_tcpSocket;
    TalmexServer* m_server;
};

// Hands the socket to its new owner on the event-loop pass after the
// receiver (with its connections to the socket) is gone, never inside a
// signal of the socket.
class TcpSocketGuider : public QObject {
public:
    TcpSocketGuider(QTcpSocket* tcpSocket, bool isHttp, TalmexServer* server);

    void handOver();

private:
    QTcpSocket* m_tcpSocket;
    bool m_isHttp;
    TalmexServer* m_server;
};
