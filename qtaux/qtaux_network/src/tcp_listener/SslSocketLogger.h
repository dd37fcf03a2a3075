#pragma once

#include <QList>
#include <QObject>
#include <QSslError>
#include <QSslPreSharedKeyAuthenticator>

class QSslSocket;

// Child of one TLS socket: writes its verification and handshake problems as
// debug records. Errors are never ignored here.
class SslSocketLogger : public QObject {
    Q_OBJECT
public:
    explicit SslSocketLogger(QSslSocket* socket);

private Q_SLOTS:
    void onPeerVerifyError(const QSslError& error);
    void onPreSharedKeyAuthenticationRequired(QSslPreSharedKeyAuthenticator* authenticator);
    void onSslErrors(const QList<QSslError>& errors);
};
