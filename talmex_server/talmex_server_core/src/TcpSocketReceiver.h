#pragma once

#include "tcp_listener/TcpListener.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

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

// Connections of each peer address (an IPv4 address, an IPv6 /64: the
// shared address key) from their accept until their first bytes are sorted,
// the TLS handshake included: the phase before the web side's and the
// binary side's own caps count them. Shared by the server's listeners and
// the handshake threads, which give the places back.
class UnsortedConnectionCounts {
public:
    // The web side's cap of connections per address, which this one makes
    // room for beside the binary side's cap of connections that have not
    // logged in.
    static constexpr int kWebConnectionsPerAddress = 256;

    // One connection's place; given back when the last copy goes.
    class Place {
    public:
        Place(std::shared_ptr<UnsortedConnectionCounts> counts, QString key);
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        std::shared_ptr<UnsortedConnectionCounts> m_counts;
        QString m_key;
    };

    // 0: no cap.
    explicit UnsortedConnectionCounts(int maxPerAddress) : m_maxPerAddress(maxPerAddress) {}

    int maxPerAddress() const { return m_maxPerAddress; }
    // A place for one more connection of the address, or null when the
    // address holds its cap already (logged once until it falls below).
    static std::shared_ptr<Place> take(const std::shared_ptr<UnsortedConnectionCounts>& counts, const QString& key);
    int count(const QString& key) const;

private:
    void giveBack(const QString& key);

    const int m_maxPerAddress;
    mutable QMutex m_mutex;
    QHash<QString, int> m_counts;
    QSet<QString> m_refusedKeys;
};

// The listener of the client port: accepts on the main thread and hands each
// descriptor to a handshake thread drawn at random, where the socket is made
// with this listener's TLS settings, its handshake runs and protocol
// detection follows, so the main thread does no TLS work for new sockets. A
// binary socket then moves to a socket-worker thread drawn at random. A
// connection whose address holds its cap of unsorted connections already is
// reset at once.
class TcpSocketWorkerListener : public TcpListener {
public:
    TcpSocketWorkerListener(const HostPort& hostPort, const QSslCertificate& certificate, const QSslKey& privateKey,
                            std::shared_ptr<TcpSocketHandOverTarget> target,
                            std::shared_ptr<UnsortedConnectionCounts> unsortedCounts, QObject* parent);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    std::shared_ptr<TcpSocketHandOverTarget> m_target;
    std::shared_ptr<UnsortedConnectionCounts> m_unsortedCounts;
};

// Holds a freshly accepted socket, on its socket-worker thread, until its
// first decrypted bytes show which protocol it speaks: a socket whose data
// begins with an HTTP method name goes to the web side (the server's
// httpRequest), any other becomes a binary connection of the connection
// pool. Looks at up to 8 bytes without consuming them. A peer that sends
// nothing within 10 s, or disconnects first, is dropped. Deletes itself when
// done, giving back its connection's place among the unsorted ones.
class TcpSocketReceiver : public QObject {
public:
    static constexpr qint64 kFirstDataTimeoutMillis = 10000;
    static constexpr qint64 kResniffIntervalMillis = 1000;

    // The parent is the thread's context object, so that a receiver still
    // waiting when the thread ends goes with it.
    TcpSocketReceiver(QTcpSocket* tcpSocket, std::shared_ptr<TcpSocketHandOverTarget> target,
                      std::shared_ptr<UnsortedConnectionCounts::Place> place, QObject* parent);
    ~TcpSocketReceiver() override;

    enum class Detection { NeedMoreData, Http, Binary };
    // Decides on the bytes seen so far: Http when they begin with a method
    // name, NeedMoreData while they are empty or a strict prefix of one.
    static Detection detect(const QByteArray& firstBytes);

private:
    void onDataMaybeAvailable();

    QTcpSocket* m_tcpSocket;
    std::shared_ptr<TcpSocketHandOverTarget> m_target;
    std::shared_ptr<UnsortedConnectionCounts::Place> m_place;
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
