#include "talmex_server_control_executor_impl/ClientConnection.h"

#include "serialization/DataFrame.h"
#include "tcp_listener/SslErrorFormatter.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace talmex_server_control_executor_impl {

ClientConnection::ClientConnection(const HostPort& serverHostPort, const QString& caFilePath, QObject* parent)
    : QObject(parent), m_serverHostPort(serverHostPort), m_caFilePath(caFilePath)
{
}

void ClientConnection::start()
{
    renewSocket();
}

void ClientConnection::dropSocket()
{
    m_isReconnectPending = false;
    m_inBuffer.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

void ClientConnection::stop()
{
    dropSocket();
}

void ClientConnection::renewSocket()
{
    dropSocket();
    if (!m_serverHostPort.isValid()) {
        qCritical().noquote() << "Wrong params provided: m_serverHostPort=" + m_serverHostPort.toString();
        return;
    }

    m_socket = new QSslSocket(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (QFile::exists(m_caFilePath)) {
        // The file is the only trust anchor; nothing is let through.
        const QList<QSslCertificate> caCertificates = QSslCertificate::fromPath(m_caFilePath, QSsl::Pem);
        if (caCertificates.isEmpty())
            qCritical().noquote() << "No certificate could be read from the control server CA file:" << m_caFilePath;
        QSslConfiguration configuration = m_socket->sslConfiguration();
        configuration.setCaCertificates(caCertificates);
        m_socket->setSslConfiguration(configuration);
        m_isSelfSignedCertificateAccepted = false;
    } else {
        qWarning().noquote() << "No control server CA file" << m_caFilePath
                             << "- the control server certificate is checked against the system roots, and a "
                                "self-signed one is accepted";
        m_isSelfSignedCertificateAccepted = true;
    }

    qDebug().noquote() << "Connecting to: " + m_serverHostPort.toHostPortString();
    connect(m_socket, &QSslSocket::sslErrors, this, &ClientConnection::onSocketSslErrors);
    connect(m_socket, &QAbstractSocket::connected, this, &ClientConnection::onSocketConnected);
    connect(m_socket, &QAbstractSocket::disconnected, this, &ClientConnection::onSocketDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ClientConnection::onSocketError);
    connect(m_socket, &QAbstractSocket::hostFound, this, &ClientConnection::onSocketHostFound);
    connect(m_socket, &QAbstractSocket::stateChanged, this, &ClientConnection::onSocketStateChanged);
    connect(m_socket, &QIODevice::readyRead, this, &ClientConnection::onSocketReadyRead);
    m_socket->connectToHostEncrypted(m_serverHostPort.host(), m_serverHostPort.port(), QIODevice::ReadWrite,
                                     QAbstractSocket::AnyIPProtocol);
}

void ClientConnection::onSocketSslErrors(const QList<QSslError>& errors)
{
    bool isSelfSignedOnly = m_isSelfSignedCertificateAccepted;
    for (const QSslError& error : errors) {
        if (error.error() != QSslError::SelfSignedCertificate && error.error() != QSslError::HostNameMismatch)
            isSelfSignedOnly = false;
    }
    if (isSelfSignedOnly) {
        qWarning().noquote() << "Accepting the control server's certificate despite:" << sslErrorsToString(errors);
        m_socket->ignoreSslErrors();
        return;
    }
    qWarning().noquote() << "Control server certificate refused:" << sslErrorsToString(errors);
}

void ClientConnection::onSocketConnected()
{
    qDebug().noquote() << "Socket Connected to: " + m_serverHostPort.toHostPortString();
    Q_EMIT connectedToServer();
}

void ClientConnection::onSocketDisconnected()
{
    qDebug() << "Socket disconnected.";
    Q_EMIT disconnectedFromServer();
    scheduleReconnect();
}

void ClientConnection::onSocketError(QAbstractSocket::SocketError socketError)
{
    qDebug() << "Socket Error:" << socketError;
    scheduleReconnect();
}

void ClientConnection::onSocketHostFound()
{
    qDebug() << "Host found";
}

void ClientConnection::onSocketStateChanged(QAbstractSocket::SocketState socketState)
{
    qDebug() << "Socket state changed to" << socketState;
}

void ClientConnection::scheduleReconnect()
{
    if (m_isReconnectPending)
        return;
    m_isReconnectPending = true;
    const quint64 random = QRandomGenerator::global()->generate();
    const int delaySeconds = int((random * 5) >> 32) + 1;
    qDebug().noquote().nospace() << "Next connection attempt will occur in ~" << delaySeconds << " seconds.";
    QTimer::singleShot(delaySeconds * m_reconnectDelayUnitMillis, this, &ClientConnection::renewSocket);
}

void ClientConnection::onSocketReadyRead()
{
    if (!m_socket) {
        qCritical() << "m_socket is nullptr";
        return;
    }
    m_inBuffer += m_socket->readAll();
    const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
    for (;;) {
        const DataFrame frame = DataFrame::readFrom(&m_inBuffer, MaxFrameDataLength);
        if (frame.isNull()) {
            // What is left either starts with a signature (a frame still
            // arriving, of bounded size) or holds none at all: then only its
            // last bytes may be the start of one, and the rest would pile up.
            if (!m_inBuffer.startsWith(DataFrame::signature()))
                m_inBuffer = m_inBuffer.right(DataFrame::signature().size() - 1);
            return;
        }
        Q_EMIT incomingMessage(frame.data());
        // A receiver may have replaced the socket (and the buffer with it).
        if (!m_socket)
            return;
    }
}

void ClientConnection::sendToServer(const QByteArray& message)
{
    if (!m_socket) {
        qCritical() << "m_socket is nullptr";
        return;
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        qCritical() << "m_socket is not connected";
        return;
    }
    m_outBuffer += DataFrame(message).toByteArray();
    flushOutBuffer();
}

void ClientConnection::flushOutBuffer()
{
    if (!m_socket || m_outBuffer.isEmpty())
        return;
    const qint64 written = m_socket->write(m_outBuffer);
    if (written < 0) {
        // The socket is of no further use: a new one replaces it after the
        // usual pause.
        qCritical() << "m_socket write error";
        m_outBuffer.clear();
        scheduleReconnect();
        return;
    }
    m_outBuffer.remove(0, written);
    if (!m_outBuffer.isEmpty())
        QTimer::singleShot(100, this, &ClientConnection::flushOutBuffer);
}

} // namespace talmex_server_control_executor_impl
