#include "talmex_server_control_executor_impl/ClientConnection.h"

#include "serialization/DataFrame.h"
#include "tcp_listener/SslErrorFormatter.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace talmex_server_control_executor_impl {

namespace {

// The errors a certificate may carry and still be trusted on first use, or
// as the pinned one: it is its own issuer, or it names another host.
bool areOnlySelfSignedOrNameErrors(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        if (error.error() != QSslError::SelfSignedCertificate && error.error() != QSslError::HostNameMismatch)
            return false;
    }
    return true;
}

QString sha256Fingerprint(const QSslCertificate& certificate)
{
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

} // namespace

ClientConnection::ClientConnection(const HostPort& serverHostPort, const QString& caFilePath, QObject* parent)
    : QObject(parent)
    , m_serverHostPort(serverHostPort)
    , m_caFilePath(caFilePath)
    , m_caFileRecordLimiter(QStringLiteral("the control server CA file ") + caFilePath)
    , m_timeoutTimer(new QTimer(this))
{
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, &ClientConnection::onTimeout);
}

void ClientConnection::start()
{
    renewSocket();
}

void ClientConnection::dropSocket()
{
    m_isReconnectPending = false;
    m_inBuffer.clear();
    m_timeoutTimer->stop();
    m_isEncrypted = false;
    m_isReadingPaused = false;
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
    // Requests stay in the network while the answers are over their bound.
    m_socket->setReadBufferSize(ReadBufferSize);
    const bool hasCaFile = QFile::exists(m_caFilePath);
    if (hasCaFile) {
        m_trustedCertificates = QSslCertificate::fromPath(m_caFilePath, QSsl::Pem);
        if (m_trustedCertificates.isEmpty()) {
            // Read again at every reconnection: the first record is written,
            // the repetitions counted.
            const PeerRecordLimiter::Scope caFileScope(&m_caFileRecordLimiter);
            qCritical().noquote() << "No certificate could be read from the control server CA file:" << m_caFilePath;
        }
    }
    // Without the file, a certificate this process has pinned already (its
    // file could not be written, or was removed meanwhile) still holds.
    m_isFirstUse = !hasCaFile && m_trustedCertificates.isEmpty();
    if (!m_isFirstUse) {
        // The file is the only trust anchor.
        QSslConfiguration configuration = m_socket->sslConfiguration();
        configuration.setCaCertificates(m_trustedCertificates);
        m_socket->setSslConfiguration(configuration);
    } else {
        qWarning().noquote() << "No control server CA file" << m_caFilePath
                             << "- the first control server certificate to complete a connection will be trusted "
                                "and saved there";
    }

    qDebug().noquote() << "Connecting to: " + m_serverHostPort.toHostPortString();
    connect(m_socket, &QSslSocket::encrypted, this, &ClientConnection::onSocketEncrypted);
    connect(m_socket, &QSslSocket::sslErrors, this, &ClientConnection::onSocketSslErrors);
    connect(m_socket, &QAbstractSocket::connected, this, &ClientConnection::onSocketConnected);
    connect(m_socket, &QAbstractSocket::disconnected, this, &ClientConnection::onSocketDisconnected);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ClientConnection::onSocketError);
    connect(m_socket, &QAbstractSocket::hostFound, this, &ClientConnection::onSocketHostFound);
    connect(m_socket, &QAbstractSocket::stateChanged, this, &ClientConnection::onSocketStateChanged);
    connect(m_socket, &QIODevice::readyRead, this, &ClientConnection::onSocketReadyRead);
    connect(m_socket, &QIODevice::bytesWritten, this, &ClientConnection::onSocketBytesWritten);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &ClientConnection::onSocketBytesWritten);
    m_socket->connectToHostEncrypted(m_serverHostPort.host(), m_serverHostPort.port(), QIODevice::ReadWrite,
                                     QAbstractSocket::AnyIPProtocol);
    // A peer that takes the TCP connection and never finishes the handshake
    // must not hold the channel.
    m_timeoutTimer->start(m_handshakeTimeoutMillis);
}

bool ClientConnection::isPinned(const QSslCertificate& certificate) const
{
    return !certificate.isNull() && m_trustedCertificates.contains(certificate);
}

void ClientConnection::onSocketSslErrors(const QList<QSslError>& errors)
{
    const QSslCertificate peerCertificate = m_socket->peerCertificate();
    // On first use nothing is known yet: the certificate is trusted and then
    // pinned. Later only the pinned certificate itself may be self-signed or
    // name another host; one that merely chains to the file must be right.
    if ((m_isFirstUse || isPinned(peerCertificate)) && areOnlySelfSignedOrNameErrors(errors)) {
        qWarning().noquote() << "Accepting the control server's certificate despite:" << sslErrorsToString(errors);
        m_socket->ignoreSslErrors();
        return;
    }
    // Refused again at every reconnection: counted after the first record.
    const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
    qWarning().noquote() << "Control server certificate refused:" << sslErrorsToString(errors);
}

void ClientConnection::onSocketEncrypted()
{
    m_isEncrypted = true;
    m_timeoutTimer->start(m_idleTimeoutMillis);
    if (m_isFirstUse)
        pinCertificate(m_socket->peerCertificate());
}

void ClientConnection::pinCertificate(const QSslCertificate& certificate)
{
    m_isFirstUse = false;
    m_trustedCertificates = {certificate};
    QSaveFile file(m_caFilePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(certificate.toPem()) < 0 || !file.commit()) {
        qCritical().noquote() << "Cannot save the control server certificate to" << m_caFilePath << ":"
                              << file.errorString();
        return;
    }
    qInfo().noquote() << "Control server certificate trusted on first use and saved to" << m_caFilePath
                      << "- subject:" << certificate.subjectDisplayName()
                      << "SHA-256 fingerprint:" << sha256Fingerprint(certificate);
}

void ClientConnection::onTimeout()
{
    if (!m_socket)
        return;
    if (m_isEncrypted)
        qWarning().noquote() << "No message from the control server for" << m_idleTimeoutMillis
                             << "ms, closing the connection";
    else
        qWarning().noquote() << "Control server connection not established within" << m_handshakeTimeoutMillis
                             << "ms, closing it";
    const bool wasConnected = m_socket->state() == QAbstractSocket::ConnectedState;
    dropSocket();
    if (wasConnected)
        Q_EMIT disconnectedFromServer();
    scheduleReconnect();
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
    // The current socket is done with: no time-out may replace it a second time.
    m_timeoutTimer->stop();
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
    if (m_isReadingPaused)
        return;
    m_inBuffer += m_socket->readAll();
    const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
    for (;;) {
        if (unsentBytes() > m_maxUnsentBytes) {
            // A control server that asks and does not take the answers would
            // fill the memory: its further requests wait, unread.
            m_isReadingPaused = true;
            qWarning().noquote().nospace() << "The control server has not taken " << unsentBytes()
                                           << " bytes of answers (the bound is " << m_maxUnsentBytes
                                           << "); reading no further requests until they drain";
            return;
        }
        const DataFrame frame = DataFrame::readFrom(&m_inBuffer, MaxFrameDataLength);
        if (frame.isNull()) {
            // What is left either starts with a signature (a frame still
            // arriving, of bounded size) or holds none at all: then only its
            // last bytes may be the start of one, and the rest would pile up.
            if (!m_inBuffer.startsWith(DataFrame::signature()))
                m_inBuffer = m_inBuffer.right(DataFrame::signature().size() - 1);
            return;
        }
        m_timeoutTimer->start(m_idleTimeoutMillis);
        Q_EMIT incomingMessage(frame.data());
        // A receiver may have replaced the socket (and the buffer with it).
        if (!m_socket)
            return;
    }
}

qint64 ClientConnection::unsentBytes() const
{
    qint64 bytes = m_outBuffer.size();
    if (m_socket)
        bytes += m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite();
    return bytes;
}

void ClientConnection::onSocketBytesWritten()
{
    if (!m_isReadingPaused || unsentBytes() > m_maxUnsentBytes / 2)
        return;
    m_isReadingPaused = false;
    {
        const PeerRecordLimiter::Scope peerScope(&m_peerRecordLimiter);
        qInfo().noquote() << "The control server has taken its answers; reading its requests again";
    }
    // The frames read already, and what the socket holds, bring no new
    // readyRead.
    QTimer::singleShot(0, this, [this] {
        if (m_socket)
            onSocketReadyRead();
    });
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
