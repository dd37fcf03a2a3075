/*
 * Holds one SMTP connection at a time through the states Disconnected, Connecting, Connected and
 * Ready. Connecting builds a fresh QSslSocket and line reader. Connected hands the set-up to an
 * SmtpSessionEstablisher, whose outcome either makes the socket Ready or ends the connection with
 * a recorded error. A single one-shot timer serves in turn as the connect deadline and the reply
 * deadline; the reader's lines stop it and are forwarded as newSmtpLine. Every failure goes
 * through recordErrorAndDisconnect, so the error is stored before Disconnected decides on QUIT and
 * on connecting again.
 */
#include "email_kit_impl/SmtpSocket.h"

#include "email_kit_impl/SmtpLineReader.h"
#include "email_kit_impl/SmtpSessionEstablisher.h"
#include "tcp_listener/SslErrorFormatter.h"

#include <QDebug>
#include <QSslSocket>
#include <QTimer>

namespace email_kit_impl {

namespace {

QString smtpSocketHostPort(const SmtpClientConfig& config)
{
    return config.host() + QLatin1Char(':') + QString::number(config.port());
}

} // namespace

SmtpSocket::SmtpSocket(const SmtpClientConfig& config, QObject* parent, const SmtpTimings& timings)
    : QObject(parent), m_config(config), m_timings(timings), m_deadlineTimer(new QTimer(this))
{
    // SmtpLine travels in signals such as newSmtpLine, and a queued connection can carry it only
    // once the type is registered.
    qRegisterMetaType<email_kit_impl::SmtpLine>();
    m_deadlineTimer->setSingleShot(true);
    connect(m_deadlineTimer, &QTimer::timeout, this, &SmtpSocket::onDeadlinePassed);
    // Deferred so the owner can connect to stateChanged after construction and still see
    // Connecting.
    QTimer::singleShot(0, this, &SmtpSocket::reconnect);
}

SmtpSocket::~SmtpSocket()
{
    // Set first, so the final setState neither emits stateChanged nor schedules a reconnect. A
    // socket that is already Disconnected returns early there.
    m_isBeingDestroyed = true;
    setState(Disconnected);
}

void SmtpSocket::write(const QByteArray& bytes)
{
    if (m_state == Ready && m_socket)
        m_socket->write(bytes);
}

void SmtpSocket::awaitReply(ReplyWait wait)
{
    // With no socket there is nothing to time out. Each call restarts the timer with the time-out
    // of the new wait.
    if (!m_socket)
        return;
    m_deadlineTimer->start(wait == ReplyWait::MailData ? m_timings.m_mailDataReplyTimeoutMillis
                                                       : m_timings.m_commandReplyTimeoutMillis);
}

void SmtpSocket::onLineReady(const SmtpLine& line)
{
    // Only the last line stops the deadline, so all lines of a multi-line reply share one
    // time-out.
    if (line.isLast())
        m_deadlineTimer->stop();
    Q_EMIT newSmtpLine(line);
}

void SmtpSocket::onReplyTooLong()
{
    if (!m_socket)
        return;
    qWarning().noquote().nospace() << "SMTP server " << smtpSocketHostPort(m_config) << " sent a reply of more than "
                                   << SmtpLineReader::kMaxReplyLines << " lines or "
                                   << SmtpLineReader::kMaxReplyBytes
                                   << " bytes; closing the connection to the broken server.";
    recordErrorAndDisconnect(SmtpSocketError(SmtpSocketError::ServerProtocolError));
}

void SmtpSocket::onReplyOfMixedCodes(int firstCode, int code)
{
    if (!m_socket)
        return;
    qWarning().noquote().nospace() << "SMTP server " << smtpSocketHostPort(m_config)
                                   << " sent a reply whose lines carry different codes (" << firstCode << ", then "
                                   << code << "); closing the connection to the broken server.";
    recordErrorAndDisconnect(SmtpSocketError(SmtpSocketError::ServerProtocolError));
}

void SmtpSocket::onDeadlinePassed()
{
    if (!m_socket)
        return;
    qWarning().noquote().nospace() << "SMTP server " << smtpSocketHostPort(m_config)
                                   << (m_state == Connecting ? " did not accept the connection in time"
                                                             : " did not answer in time")
                                   << "; closing the connection.";
    recordErrorAndDisconnect(SmtpSocketError(SmtpSocketError::Timeout));
}

void SmtpSocket::reconnect()
{
    setState(Connecting);
}

void SmtpSocket::setState(State state)
{
    if (m_state == state)
        return;
    const State previousState = m_state;
    m_state = state;

    switch (state) {
    case Connecting:
        qInfo().noquote().nospace() << "Connecting to: " << smtpSocketHostPort(m_config);
        m_lastError = SmtpSocketError();
        m_isSmtpUtf8Offered = false;
        m_socket = new QSslSocket(this);
        // The socket holds at most a few reply lines of the longest kind the
        // reader keeps: a server cannot make it buffer more however fast it
        // sends.
        m_socket->setReadBufferSize(SmtpLineReader::kReadBufferSize);
        m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        connect(m_socket, &QAbstractSocket::stateChanged, this, &SmtpSocket::onSocketStateChanged);
        connect(m_socket, &QAbstractSocket::errorOccurred, this, &SmtpSocket::onSocketErrorOccured);
        connect(m_socket, &QSslSocket::sslErrors, this, &SmtpSocket::onSocketSslErrorsOccured);
        m_lineReader = new SmtpLineReader(m_socket);
        connect(m_lineReader, &SmtpLineReader::ready, this, &SmtpSocket::onLineReady);
        connect(m_lineReader, &SmtpLineReader::replyTooLong, this, &SmtpSocket::onReplyTooLong);
        connect(m_lineReader, &SmtpLineReader::replyOfMixedCodes, this, &SmtpSocket::onReplyOfMixedCodes);
        m_deadlineTimer->start(m_timings.m_connectTimeoutMillis);
        m_socket->connectToHost(m_config.host(), m_config.port(), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
        break;
    case Connected:
        qInfo().noquote().nospace() << "Connected to: " << smtpSocketHostPort(m_config);
        m_deadlineTimer->stop();
        // For SMTPS the establisher starts TLS in its constructor, so the reply deadline armed
        // next covers the handshake and the greeting together.
        m_sessionEstablisher = new SmtpSessionEstablisher(this);
        // The greeting (over TLS already for SMTPS).
        awaitReply(ReplyWait::Command);
        connect(m_sessionEstablisher, &SmtpSessionEstablisher::stateChanged, this,
                &SmtpSocket::onSmtpSessionEstablisherStateChanged);
        break;
    case Ready:
        m_deadlineTimer->stop();
        // Read before the establisher is dropped, because the EHLO keywords are held only by the
        // establisher.
        m_isSmtpUtf8Offered = m_sessionEstablisher && m_sessionEstablisher->isExtensionOffered(QStringLiteral("SMTPUTF8"));
        dropSessionEstablisher();
        break;
    case Disconnected:
        qInfo().noquote().nospace() << "Connection closed: " << smtpSocketHostPort(m_config);
        m_deadlineTimer->stop();
        m_isSmtpUtf8Offered = false;
        dropSessionEstablisher();
        if (m_socket) {
            // QUIT is written only when the session was Ready and ended without an error. The
            // flush pushes it out before disconnectFromHost.
            if (m_lastError.isNull() && previousState == Ready) {
                m_socket->write("QUIT\r\n");
                if (m_socket->bytesToWrite() > 0)
                    m_socket->flush();
            }
            // Signals are cut before disconnectFromHost, so the socket's move to UnconnectedState
            // does not come back into onSocketStateChanged and record a network error for a close
            // begun here.
            m_socket->disconnect(this);
            m_lineReader->disconnect(this);
            m_socket->disconnectFromHost();
            m_socket->deleteLater();
            m_socket = nullptr;
            m_lineReader = nullptr;
        }
        // m_lastError decides whether to try again. An end whose error is not transient leaves the
        // socket Disconnected until reconnect is called.
        if (!m_isBeingDestroyed && m_lastError.isTransient())
            QTimer::singleShot(m_timings.m_reconnectDelayMillis, this, &SmtpSocket::reconnect);
        break;
    }

    if (!m_isBeingDestroyed)
        Q_EMIT stateChanged();
}

void SmtpSocket::dropSessionEstablisher()
{
    if (!m_sessionEstablisher)
        return;
    // The establisher may be announcing its final state right now: cut it off
    // at once and let it go on the next pass.
    m_sessionEstablisher->disconnect(this);
    // Connections are cut in both directions, and so are the socket's connections to the
    // establisher, including the encrypted handler set up for STARTTLS.
    disconnect(this, nullptr, m_sessionEstablisher, nullptr);
    if (m_socket)
        m_socket->disconnect(m_sessionEstablisher);
    m_sessionEstablisher->deleteLater();
    m_sessionEstablisher = nullptr;
}

void SmtpSocket::recordErrorAndDisconnect(const SmtpSocketError& error)
{
    // The error is stored before the state change so the Disconnected branch sees it. When the
    // socket is already Disconnected, the state stays and only the error is replaced.
    m_lastError = error;
    setState(Disconnected);
}

void SmtpSocket::onSocketStateChanged(QAbstractSocket::SocketState socketState)
{
    if (socketState == QAbstractSocket::UnconnectedState) {
        const QAbstractSocket::SocketError error = m_socket ? m_socket->error() : QAbstractSocket::UnknownSocketError;
        if (error != QAbstractSocket::UnknownSocketError)
            qWarning() << "Socket Error: " << error;
        // Qt may report the end before its cause (a refused connection): an
        // end without a known cause is a loss of the network all the same.
        const SmtpSocketError lost = SmtpSocketError::fromSocketError(error);
        recordErrorAndDisconnect(lost.isNull() ? SmtpSocketError(SmtpSocketError::TransientNetworkError) : lost);
    } else if (socketState == QAbstractSocket::ConnectedState) {
        // For SMTPS this is TCP only; the TLS handshake starts in the establisher created there.
        setState(Connected);
    }
}

void SmtpSocket::onSmtpSessionEstablisherStateChanged()
{
    if (!m_sessionEstablisher)
        return;
    switch (m_sessionEstablisher->state()) {
    case SmtpSessionEstablisher::SessionReady:
        setState(Ready);
        break;
    case SmtpSessionEstablisher::AuthenticationFailed:
        recordErrorAndDisconnect(SmtpSocketError(SmtpSocketError::AuthenticationError));
        break;
    case SmtpSessionEstablisher::EncryptionUnavailable:
        recordErrorAndDisconnect(SmtpSocketError(SmtpSocketError::TlsError));
        break;
    case SmtpSessionEstablisher::ServerError:
        recordErrorAndDisconnect(SmtpSocketError(SmtpSocketError::ServerProtocolError));
        break;
    case SmtpSessionEstablisher::TemporaryServerError:
        recordErrorAndDisconnect(SmtpSocketError(SmtpSocketError::TransientServerError));
        break;
    default:
        break;
    }
}

void SmtpSocket::onSocketErrorOccured(QAbstractSocket::SocketError socketError)
{
    qWarning() << "Socket Error: " << socketError;
    // After the first error, the Disconnected branch cuts the socket's signals, so a later change
    // to UnconnectedState cannot overwrite this error.
    recordErrorAndDisconnect(SmtpSocketError::fromSocketError(socketError));
}

void SmtpSocket::onSocketSslErrorsOccured(const QList<QSslError>& errors)
{
    // The errors are only logged, not ignored, so Qt abandons the handshake, and the socket's
    // error and state signals end the connection.
    qWarning().noquote().nospace() << "SSL Handshake failed: " << sslErrorsToString(errors);
}

} // namespace email_kit_impl
