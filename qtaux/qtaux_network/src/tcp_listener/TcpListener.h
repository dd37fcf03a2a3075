#pragma once

#include <QTcpServer>

#include <memory>

class HostPort;
class QSslCertificate;
class QSslKey;
class PeerRecordLimiterTable;
class QTcpSocket;
class TlsServerContext;

// Listens on one address from construction until destruction, with a
// backlog of kListenBacklog, and hands every accepted connection to its
// owner: a plain QTcpSocket when the certificate is null, otherwise a
// TlsServerSocket whose server handshake has been started. A listener that
// cannot bind ends the process with status -1. When an accept fails for
// want of descriptors or memory, or the next accept would take a descriptor
// within kReservedDescriptors of the process's limit (looked at after every
// accept), the listener stops accepting at once, however many connections
// are queued, and looks again every kAcceptRetryMillis until descriptors are
// free; the connections wait in the listen queue meanwhile. No client
// connection ever holds one of those last descriptors.
class TcpListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kAcceptRetryMillis = 200;
    // Descriptors below the process's limit that clients never get.
    static constexpr int kReservedDescriptors = 32;
    // Every failed accept is counted, but logged at most this often.
    static constexpr qint64 kAcceptErrorLogIntervalMillis = 60000;
    // Room for a log-in storm of every client at once.
    static constexpr int kListenBacklog = 1024;

    // What every socket of this listener gets: TLS with the context built
    // once for the listener's certificate (shared), or plain TCP. A TLS
    // listener whose context could not be built refuses every connection.
    // A failed handshake is logged (Info) with the peer's address, through
    // the record limiter of that address; clients that left before they
    // were taken share one limiter.
    struct SocketSettings {
        bool m_isTls = false;
        std::shared_ptr<const TlsServerContext> m_tlsContext;
        std::shared_ptr<PeerRecordLimiterTable> m_peerRecordLimiters;
        // How long a TLS socket waits for the answers after its peer's close
        // (0: the socket's own default).
        int m_peerCloseAnswerTimeoutMillis = 0;
    };

    // A host name is resolved first and the listener binds to its first
    // address; it never falls back to every interface.
    TcpListener(const HostPort& hostPort, const QSslCertificate& certificate, const QSslKey& privateKey,
                QObject* parent = nullptr);
    ~TcpListener() override;

    const SocketSettings& socketSettings() const { return m_socketSettings; }
    // For the sockets accepted from now on; 0: the socket's own default.
    void setPeerCloseAnswerTimeout(int millis) { m_socketSettings.m_peerCloseAnswerTimeoutMillis = millis; }

    // Makes the socket of one accepted descriptor, in the calling thread and
    // without parent: a plain QTcpSocket, or a TlsServerSocket whose server
    // handshake has been started. Null (the descriptor closed) when the
    // socket cannot take it.
    static QTcpSocket* createSocket(qintptr socketDescriptor, const SocketSettings& settings);
    // The address a host text (an address, or a name to look up) listens
    // on; null, with *error saying why, when it gives none.
    static QHostAddress resolveListenAddress(const QString& host, QString* error);

Q_SIGNALS:
    // The receiver owns the socket, which has no parent.
    void newConnection(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr socketDescriptor) override;
    // Every override of incomingConnection calls this first, and drops the
    // descriptor when it returns false (it is closed then: it lay within the
    // reserve). Stops accepting when the next descriptor would.
    bool keepDescriptorReserve(qintptr socketDescriptor);

private:
    void onAcceptError(QAbstractSocket::SocketError error);
    void pauseForDescriptors(const QString& reason);
    void retryAccepting();
    bool hasDescriptorReserve() const;
    void stopAccepting(const QString& reason);
    // The descriptor the next open would get; -1 when none is free.
    qintptr lowestFreeDescriptor() const;

    SocketSettings m_socketSettings;
    qint64 m_lastAcceptErrorLogMillis = 0;
    int m_unloggedAcceptErrors = 0;
    bool m_isRetryScheduled = false;
    int m_savedMaxPendingConnections = 30;
};
