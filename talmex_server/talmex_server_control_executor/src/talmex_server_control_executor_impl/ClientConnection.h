#pragma once

#include "PeerRecordLimiter.h"
#include "prime/HostPort.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>

class QSslSocket;
class QTimer;

namespace talmex_server_control_executor_impl {

// The TLS client connection to the control server: frames outgoing messages,
// cuts incoming frames, and replaces its socket after a random pause whenever
// the connection drops, fails, cannot be written, does not finish its
// handshake in time or hears no frame for too long.
//
// Trust on first use: while the CA file does not exist, the first certificate
// that completes a handshake (self-signed or issued for another name ones
// included) is written to the file. From then on the file is the only trust
// anchor: a certificate must chain to it, and a name mismatch is refused
// unless the certificate is one of the file's own (the pinned one).
//
// Answers the control server has not taken are bounded as a binary client's
// are: while more than DefaultMaxUnsentBytes of them wait, no further request is
// read (the socket reads only a small buffer ahead); reading resumes once
// they have drained to half the bound.
class ClientConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFrameDataLength = 8388608;
    static constexpr int DefaultHandshakeTimeoutMillis = 15000;
    static constexpr int DefaultIdleTimeoutMillis = 90000;
    // Framed answers not yet taken by the control server, as a binary
    // client's.
    static constexpr qint64 DefaultMaxUnsentBytes = 8 * 1024 * 1024;
    // What the socket reads ahead of the frames being handled.
    static constexpr qint64 ReadBufferSize = 64 * 1024;

    // caFilePath: the file of CA certificates that, when it exists, is the
    // only trust anchor for the control server's certificate; written with
    // the first certificate seen when it does not.
    ClientConnection(const HostPort& serverHostPort, const QString& caFilePath, QObject* parent);

    // The unit of the reconnection pause (1 to 5 units; 1000 ms by default).
    void setReconnectDelayUnitMillis(int millis) { m_reconnectDelayUnitMillis = millis; }
    // The time TCP connect plus TLS handshake may take.
    void setHandshakeTimeoutMillis(int millis) { m_handshakeTimeoutMillis = millis; }
    // The time an encrypted connection may go without a complete frame.
    void setIdleTimeoutMillis(int millis) { m_idleTimeoutMillis = millis; }
    // For tests: the bound of the answers not taken.
    void setMaxUnsentBytes(qint64 bytes) { m_maxUnsentBytes = bytes; }
    qint64 maxUnsentBytes() const { return m_maxUnsentBytes; }
    // Received bytes not cut into frames yet.
    qsizetype bufferedInputSize() const { return m_inBuffer.size(); }
    // Framed messages written and not yet sent, encrypted or not.
    qint64 unsentBytes() const;

Q_SIGNALS:
    void connectedToServer();
    void disconnectedFromServer();
    void incomingMessage(const QByteArray& message);

public Q_SLOTS:
    void start();
    void stop();
    void sendToServer(const QByteArray& message);

private Q_SLOTS:
    void onSocketEncrypted();
    void onSocketSslErrors(const QList<QSslError>& errors);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError socketError);
    void onSocketHostFound();
    void onSocketStateChanged(QAbstractSocket::SocketState socketState);
    void onSocketReadyRead();
    void onSocketBytesWritten();
    void renewSocket();
    void flushOutBuffer();
    void onTimeout();

private:
    void dropSocket();
    void scheduleReconnect();
    bool isPinned(const QSslCertificate& certificate) const;
    void pinCertificate(const QSslCertificate& certificate);

    HostPort m_serverHostPort;
    QString m_caFilePath;
    // A CA file that holds no certificate is reported at every reconnection:
    // its first record is written, the rest counted.
    PeerRecordLimiter m_caFileRecordLimiter;
    QSslSocket* m_socket = nullptr;
    QByteArray m_inBuffer;
    // Records about what the control server sends (bad frames, bad
    // messages) are cut and counted.
    PeerRecordLimiter m_peerRecordLimiter{QStringLiteral("the control server")};
    QByteArray m_outBuffer;
    bool m_isReconnectPending = false;
    // No CA file yet: the first certificate is trusted and pinned.
    bool m_isFirstUse = false;
    // The certificates of the CA file, read when the socket was made.
    QList<QSslCertificate> m_trustedCertificates;
    // Runs the handshake time-out until the connection is encrypted, then the
    // idle time-out, restarted by every complete frame.
    QTimer* m_timeoutTimer;
    bool m_isEncrypted = false;
    // Over m_maxUnsentBytes of answers waited: nothing more is read until
    // they drain.
    bool m_isReadingPaused = false;
    int m_reconnectDelayUnitMillis = 1000;
    int m_handshakeTimeoutMillis = DefaultHandshakeTimeoutMillis;
    int m_idleTimeoutMillis = DefaultIdleTimeoutMillis;
    qint64 m_maxUnsentBytes = DefaultMaxUnsentBytes;
};

} // namespace talmex_server_control_executor_impl
