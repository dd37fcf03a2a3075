#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>

class HostPort;
class QTcpSocket;

// Listens on one address from construction until destruction and hands every
// accepted connection to its owner: a plain QTcpSocket when the certificate
// is null, otherwise a QSslSocket whose server handshake has been started.
// A listener that cannot bind ends the process with status -1. When an
// accept fails for want of descriptors or memory, the listener pauses and
// tries again kAcceptRetryMillis later; the connections wait in the listen
// queue meanwhile.
class TcpListener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int kAcceptRetryMillis = 200;
    // Every failed accept is counted, but logged at most this often.
    static constexpr qint64 kAcceptErrorLogIntervalMillis = 60000;

    // A host name is resolved first and the listener binds to its first
    // address; it never falls back to every interface.
    TcpListener(const HostPort& hostPort, const QSslCertificate& certificate, const QSslKey& privateKey,
                QObject* parent = nullptr);

    // The TLS settings every socket of this listener gets, built once and
    // shared; null when the listener accepts plain TCP.
    const QSslConfiguration& sslConfiguration() const { return m_sslConfiguration; }

    // Makes the socket of one accepted descriptor, in the calling thread and
    // without parent: a plain QTcpSocket for a null configuration, otherwise
    // a QSslSocket with that configuration whose server handshake has been
    // started. Null (the descriptor closed) when the socket cannot take it.
    static QTcpSocket* createSocket(qintptr socketDescriptor, const QSslConfiguration& sslConfiguration);

Q_SIGNALS:
    // The receiver owns the socket, which has no parent.
    void newConnection(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void onAcceptError(QAbstractSocket::SocketError error);

    QSslConfiguration m_sslConfiguration;
    qint64 m_lastAcceptErrorLogMillis = 0;
    int m_unloggedAcceptErrors = 0;
};
