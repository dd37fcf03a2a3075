#pragma once

#include <QSslSocket>

class QTimer;

namespace ldap_impl {

// The TCP socket of one directory connection, plain or TLS from the first
// byte. Its timer bounds name look-up, the TCP connect and, for TLS, the
// handshake: when it runs out the socket reports SocketTimeoutError and is
// aborted. The server's certificate is never verified (errors are logged and
// ignored): the directory options have no place for a trusted certificate.
class LDAPSocket : public QSslSocket {
    Q_OBJECT
public:
    LDAPSocket(int timeoutMillis, QObject* parent);
    // Closing in the base destructor would signal a half-destroyed socket.
    ~LDAPSocket() override;

    void connectTo(const QString& host, quint16 port, bool ssl);
    // The peer for log records: "host:port".
    QString peerText() const;

private Q_SLOTS:
    void onConnected();
    void onEncrypted();
    void onError(QAbstractSocket::SocketError error);
    void onSSLErrors(const QList<QSslError>& errors);
    void onStateChanged(QAbstractSocket::SocketState state);
    void onTimeout();

private:
    QTimer* m_connectTimer;
    QString m_host;
    quint16 m_port = 0;
    bool m_isSsl = false;
};

} // namespace ldap_impl
