#pragma once

#include "PeerRecordLimiter.h"
#include "prime/HostPort.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QSslError>

class QSslSocket;

namespace talmex_server_control_executor_impl {

// The TLS client connection to the control server: frames outgoing messages,
// cuts incoming frames, and replaces its socket after a random pause whenever
// the connection drops, fails or cannot be written.
class ClientConnection : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFrameDataLength = 8388608;

    // caFilePath: the file of CA certificates that, when it exists, is the
    // only trust anchor for the control server's certificate.
    ClientConnection(const HostPort& serverHostPort, const QString& caFilePath, QObject* parent);

    // The unit of the reconnection pause (1 to 5 units; 1000 ms by default).
    void setReconnectDelayUnitMillis(int millis) { m_reconnectDelayUnitMillis = millis; }
    // Received bytes not cut into frames yet.
    qsizetype bufferedInputSize() const { return m_inBuffer.size(); }

Q_SIGNALS:
    void connectedToServer();
    void disconnectedFromServer();
    void incomingMessage(const QByteArray& message);

public Q_SLOTS:
    void start();
    void stop();
    void sendToServer(const QByteArray& message);

private Q_SLOTS:
    void onSocketSslErrors(const QList<QSslError>& errors);
    void onSocketConnected();
    void onSocketDisconnected();
    void onSocketError(QAbstractSocket::SocketError socketError);
    void onSocketHostFound();
    void onSocketStateChanged(QAbstractSocket::SocketState socketState);
    void onSocketReadyRead();
    void renewSocket();
    void flushOutBuffer();

private:
    void dropSocket();
    void scheduleReconnect();

    HostPort m_serverHostPort;
    QString m_caFilePath;
    QSslSocket* m_socket = nullptr;
    QByteArray m_inBuffer;
    // Records about what the control server sends (bad frames, bad
    // messages) are cut and counted.
    PeerRecordLimiter m_peerRecordLimiter{QStringLiteral("the control server")};
    QByteArray m_outBuffer;
    bool m_isReconnectPending = false;
    // No CA file: a self-signed certificate or a name mismatch is let through.
    bool m_isSelfSignedCertificateAccepted = false;
    int m_reconnectDelayUnitMillis = 1000;
};

} // namespace talmex_server_control_executor_impl
