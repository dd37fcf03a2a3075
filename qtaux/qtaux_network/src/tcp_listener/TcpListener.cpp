#include "tcp_listener/TcpListener.h"

#include "prime/HostPort.h"
#include "tcp_listener/SslSocketLogger.h"

#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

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
    const HostPort bound(serverAddress().toString(), serverPort());
    qDebug().noquote() << QString(QStringLiteral("Successfully bound to ") + bound.toHostPortString()
                                  + QStringLiteral(". Waiting for incoming connections."));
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
