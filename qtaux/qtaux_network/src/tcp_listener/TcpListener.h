#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

class HostPort;
class QTcpSocket;

// Listens on one address from construction until destruction and hands every
// accepted connection to its owner: a plain QTcpSocket when the certificate
// is null, otherwise a QSslSocket whose server handshake has been started.
// A listener that cannot bind ends the process with status -1.
class TcpListener : public QTcpServer {
    Q_OBJECT
public:
    // A host name is resolved first and the listener binds to its first
    // address; it never falls back to every interface.
    TcpListener(const HostPort& hostPort, const QSslCertificate& certificate, const QSslKey& privateKey,
                QObject* parent = nullptr);

Q_SIGNALS:
    // The receiver owns the socket, which has no parent.
    void newConnection(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslCertificate m_certificate;
    QSslKey m_privateKey;
};
