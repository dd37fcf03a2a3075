#pragma once

#include "tcp_listener/TcpListener.h"

#include <QMutex>
#include <QObject>

#include <memory>

class QTcpSocket;
class TalmexServer;

namespace tcp_connection_impl {
class TcpSocketWorker;
}

// Where the socket-worker threads hand accepted sockets to the main thread:
// the server, for as long as it exists. Shared by the server, its listeners
// and every receiver; a receiver that finishes after the server is gone
// drops its socket.
class TcpSocketHandOverTarget {
public:
    explicit TcpSocketHandOverTarget(TalmexServer* server);

    // Main thread, first step of the server's destruction.
    void detach();
    // Worker thread: a socket that speaks the binary protocol, wrapped in a
    // worker of this thread, becomes a connection of the pool.
    void handOverWorker(tcp_connection_impl::TcpSocketWorker* worker);
    // Worker thread: a socket that speaks HTTP moves to the main thread and
    // goes to the server's httpRequest there.
    void handOverHttpSocket(QTcpSocket* tcpSocket);

private:
    QMutex m_mutex;
    TalmexServer* m_server;
};

// The listener of the client port: accepts on the main thread and hands each
// descriptor to a handshake thread drawn at random, where the socket is made
// with this listener's TLS settings, its handshake runs and protocol
// detection follows, so the main thread does no TLS work for new sockets. A
// binary socket then moves to a socket-worker thread drawn at random.
class TcpSocketWorkerListener : public TcpListener {
public:
    TcpSocketWorkerListener(const HostPort& hostPort, const QSslCertificate& certificate, const QSslKey& privateKey,
                            std::shared_ptr<TcpSocketHandOverTarget> target, QObject* parent);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    std::shared_ptr<TcpSocketHandOverTarget> m_target;
};

// Holds a freshly accepted socket, on its socket-worker thread, until its
// first decrypted bytes show which protocol it speaks: a socket whose data
// begins with an HTTP method name goes to the web side (the server's
// httpRequest), any other becomes a binary connection of the connection
// pool. Looks at up to 8 bytes without consuming them. A peer that sends
// nothing within 10 s, or disconnects first, is dropped. Deletes itself when
// done.
class TcpSocketReceiver : public QObject {
public:
    static constexpr qint64 kFirstDataTimeoutMillis = 10000;
    static constexpr qint64 kResniffIntervalMillis = 1000;

    // The parent is the thread's context object, so that a receiver still
    // waiting when the thread ends goes with it.
    TcpSocketReceiver(QTcpSocket* tcpSocket, std::shared_ptr<TcpSocketHandOverTarget> target, QObject* parent);
    ~TcpSocketReceiver() override;

    enum class Detection { NeedMoreData, Http, Binary };
    // Decides on the bytes seen so far: Http when they begin with a method
    // name, NeedMoreData while they are empty or a strict prefix of one.
    static Detection detect(const QByteArray& firstBytes);

private:
    void onDataMaybeAvailable();

    QTcpSocket* m_tcpSocket;
    std::shared_ptr<TcpSocketHandOverTarget> m_target;
};

// Hands the socket to its new owner on the event-loop pass after the
// receiver (with its connections to the socket) is gone, never inside a
// signal of the socket.
class TcpSocketGuider : public QObject {
public:
    TcpSocketGuider(QTcpSocket* tcpSocket, bool isHttp, std::shared_ptr<TcpSocketHandOverTarget> target,
                    QObject* parent);
    ~TcpSocketGuider() override;

    void handOver();

private:
    QTcpSocket* m_tcpSocket;
    bool m_isHttp;
    std::shared_ptr<TcpSocketHandOverTarget> m_target;
};
