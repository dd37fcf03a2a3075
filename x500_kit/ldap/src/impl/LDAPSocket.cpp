/*
 * Adds a connect timer and log records to QSslSocket. The constructor wires the socket's own
 * signals to its slots. onStateChanged starts and stops the single-shot timer from the socket
 * state, and onTimeout turns expiry into an error and an abort. Callers only call connectTo and
 * listen to the usual socket signals.
 */
#include "impl/LDAPSocket.h"

#include "tcp_listener/SslErrorFormatter.h"

#include <QTimer>

namespace ldap_impl {

LDAPSocket::LDAPSocket(int timeoutMillis, QObject* parent) : QSslSocket(parent), m_connectTimer(new QTimer(this))
{
    m_connectTimer->setSingleShot(true);
    // One span covers look-up, connect and handshake together, because a running timer is never
    // restarted.
    m_connectTimer->setInterval(timeoutMillis);
    QObject::connect(m_connectTimer, &QTimer::timeout, this, &LDAPSocket::onTimeout);
    QObject::connect(this, &QAbstractSocket::connected, this, &LDAPSocket::onConnected);
    QObject::connect(this, &QSslSocket::encrypted, this, &LDAPSocket::onEncrypted);
    QObject::connect(this, &QAbstractSocket::errorOccurred, this, &LDAPSocket::onError);
    QObject::connect(this, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this, &LDAPSocket::onSSLErrors);
    QObject::connect(this, &QAbstractSocket::stateChanged, this, &LDAPSocket::onStateChanged);
}

LDAPSocket::~LDAPSocket()
{
    // QObject::disconnect() with no arguments drops every connection from this object's signals.
    // The base destructor's close then reaches no slot of this half-destroyed object.
    disconnect();
}

void LDAPSocket::connectTo(const QString& host, quint16 port, bool ssl)
{
    m_host = host;
    m_port = port;
    // Kept for onStateChanged, which must tell a pending TLS handshake apart, and for peerText
    // before the peer is known.
    m_isSsl = ssl;
    if (ssl)
        connectToHostEncrypted(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    else
        connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

QString LDAPSocket::peerText() const
{
    // Before the connection is up, peerName is empty and peerPort is 0, so the requested host and
    // port stand in.
    const QString name = peerName().isEmpty() ? m_host : peerName();
    return name + QLatin1Char(':') + QString::number(peerPort() != 0 ? peerPort() : m_port);
}

void LDAPSocket::onConnected()
{
    qInfo().noquote() << "Connected to: " + peerText();
}

void LDAPSocket::onEncrypted()
{
    // The state stays ConnectedState after the handshake, so no state change would stop the timer
    // here.
    m_connectTimer->stop();
    qInfo().noquote() << "Encrypted connection: " + peerText();
}

void LDAPSocket::onError(QAbstractSocket::SocketError)
{
    qCritical().noquote() << "Error " + errorString() + ", connection: " + peerText();
}

void LDAPSocket::onSSLErrors(const QList<QSslError>& errors)
{
    qWarning().noquote() << "Ignored SSL Errors: " + sslErrorsToString(errors) + ", connection: " + peerText();
    // Ignoring every reported error lets the handshake go on whatever certificate the server
    // shows.
    ignoreSslErrors(errors);
}

void LDAPSocket::onStateChanged(QAbstractSocket::SocketState state)
{
    // The handshake of a TLS connection is timed as well: a server that
    // accepts the connection and never answers must not hold it for ever.
    const bool isHandshaking = state == QAbstractSocket::ConnectedState && m_isSsl && !isEncrypted();
    // Any other state stops the timer: Unconnected after a failure, or Connected for a plain
    // socket.
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState || isHandshaking) {
        if (!m_connectTimer->isActive())
            m_connectTimer->start();
    } else if (m_connectTimer->isActive()) {
        m_connectTimer->stop();
    }
}

void LDAPSocket::onTimeout()
{
    setErrorString(QStringLiteral("The socket operation timed out."));
    // The timeout is reported before abort, so listeners see SocketTimeoutError rather than a bare
    // disconnection.
    Q_EMIT errorOccurred(QAbstractSocket::SocketTimeoutError);
    abort();
}

} // namespace ldap_impl
