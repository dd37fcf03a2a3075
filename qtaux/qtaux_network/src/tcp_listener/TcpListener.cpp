#include "tcp_listener/TcpListener.h"

#include "prime/HostPort.h"
#include "tcp_listener/SslSocketLogger.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>

namespace {

// The address to bind: an address literal as written, or the first address
// of a host name. Null with *error set when the name does not resolve.
QHostAddress resolveListenAddress(const QString& host, QString* error)
{
    QHostAddress address;
    if (address.setAddress(host))
        return address;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        *error = info.error() != QHostInfo::NoError ? info.errorString()
                                                    : QStringLiteral("No address found for the host name");
        return {};
    }
    return info.addresses().constFirst();
}

} // namespace

TcpListener::TcpListener(const HostPort& hostPort, const QSslCertificate& certificate, const QSslKey& privateKey,
                         QObject* parent)
    : QTcpServer(parent)
{
    if (!certificate.isNull()) {
        m_sslConfiguration = QSslConfiguration::defaultConfiguration();
        m_sslConfiguration.setLocalCertificate(certificate);
        m_sslConfiguration.setPrivateKey(privateKey);
    }
    const QString requested = hostPort.toHostPortString();
    qDebug().noquote() << QString(QStringLiteral("Starting listening on ") + requested + QStringLiteral("..."));

    QString error;
    const QHostAddress address = resolveListenAddress(hostPort.host(), &error);
    const bool listening = !address.isNull() && listen(address, hostPort.port());
    if (!listening) {
        if (!address.isNull())
            error = errorString();
        qCritical().noquote() << QString(QStringLiteral("Cannot listen on ") + requested
                                         + QStringLiteral(". Error from QTcpServer: ") + error);
        std::exit(-1);
    }
    connect(this, &QTcpServer::acceptError, this, &TcpListener::onAcceptError);
    const HostPort bound(serverAddress().toString(), serverPort());
    qDebug().noquote() << QString(QStringLiteral("Successfully bound to ") + bound.toHostPortString()
                                  + QStringLiteral(". Waiting for incoming connections."));
}

void TcpListener::onAcceptError(QAbstractSocket::SocketError)
{
    // QTcpServer stops accepting after an error that is not temporary (out
    // of descriptors: EMFILE, ENFILE; out of memory): without a retry the
    // port would stay deaf after the shortage passed.
    ++m_unloggedAcceptErrors;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_lastAcceptErrorLogMillis == 0 || now - m_lastAcceptErrorLogMillis >= kAcceptErrorLogIntervalMillis) {
        qCritical().noquote().nospace() << "Cannot accept connections on port " << serverPort() << ": "
                                        << errorString() << " (" << m_unloggedAcceptErrors
                                        << " failed accepts since the last record). Retrying every "
                                        << kAcceptRetryMillis << " ms.";
        m_lastAcceptErrorLogMillis = now;
        m_unloggedAcceptErrors = 0;
    }
    QTimer::singleShot(kAcceptRetryMillis, this, [this] {
        if (isListening())
            resumeAccepting();
    });
}

void TcpListener::incomingConnection(qintptr socketDescriptor)
{
    if (QTcpSocket* socket = createSocket(socketDescriptor, m_sslConfiguration))
        Q_EMIT newConnection(socket);
}

QTcpSocket* TcpListener::createSocket(qintptr socketDescriptor, const QSslConfiguration& sslConfiguration)
{
    QSslSocket* sslSocket = nullptr;
    QTcpSocket* socket = nullptr;
    if (sslConfiguration.isNull()) {
        socket = new QTcpSocket();
    } else {
        sslSocket = new QSslSocket();
        new SslSocketLogger(sslSocket);
        socket = sslSocket;
    }
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        qCritical() << "Cannot set socket descriptor: " << socketDescriptor << ".";
        // The socket did not adopt the descriptor: close it here so the
        // dropped connection does not leak it.
        ::close(int(socketDescriptor));
        delete socket;
        return nullptr;
    }
    if (sslSocket) {
        sslSocket->setSslConfiguration(sslConfiguration);
        sslSocket->startServerEncryption();
    }
    return socket;
}
