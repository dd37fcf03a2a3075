#pragma once

#include "email_kit/SmtpClientConfig.h"
#include "email_kit_impl/SmtpLine.h"
#include "email_kit_impl/SmtpSocketError.h"
#include "email_kit_impl/SmtpTimings.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslError>

class QSslSocket;
class QTimer;

namespace email_kit_impl {

class SmtpLineReader;
class SmtpSessionEstablisher;

// The SMTP client's one connection: connects, runs the session set-up,
// forwards reply lines, and connects again 5 s after a loss unless the
// connection ended with a lasting error. A connection that does not come up
// in time, or a reply that does not come in time, ends the connection as a
// transient loss (SmtpTimings); a reply over the reader's bounds ends it as
// the server's protocol error, which is not tried again.
class SmtpSocket : public QObject {
    Q_OBJECT
public:
    enum State : qint32 {
        Disconnected = 0,
        Connecting = 1,
        // TCP connected, session set-up running.
        Connected = 2,
        // Set-up done: mail may be sent.
        Ready = 3,
    };

    // What a reply is awaited for, which sets its time-out.
    enum class ReplyWait { Command, MailData };

    // The first connection starts on the next pass of the event loop.
    SmtpSocket(const SmtpClientConfig& config, QObject* parent, const SmtpTimings& timings = SmtpTimings());
    // Sends QUIT when the session was ready.
    ~SmtpSocket() override;

    const SmtpClientConfig& config() const { return m_config; }
    State state() const { return m_state; }
    const SmtpSocketError& lastError() const { return m_lastError; }
    // The current TCP/TLS socket; null while disconnected.
    QSslSocket* sslSocket() const { return m_socket; }

    // Passes the bytes on only while Ready; drops them otherwise.
    void write(const QByteArray& bytes);
    // Starts the time-out of the reply to what was just written; the last
    // line of a reply stops it. Without that line in time the connection
    // ends with a Timeout error.
    void awaitReply(ReplyWait wait);
    // The server of the ready session offered SMTPUTF8 (RFC 6531): addresses
    // may hold characters beyond ASCII.
    bool isSmtpUtf8Offered() const { return m_isSmtpUtf8Offered; }

public Q_SLOTS:
    void reconnect();

Q_SIGNALS:
    // After every change of state, once the new state's work is done.
    void stateChanged();
    void newSmtpLine(const email_kit_impl::SmtpLine& line);

private Q_SLOTS:
    void onSocketStateChanged(QAbstractSocket::SocketState socketState);
    void onSmtpSessionEstablisherStateChanged();
    void onSocketErrorOccured(QAbstractSocket::SocketError socketError);
    void onSocketSslErrorsOccured(const QList<QSslError>& errors);
    void onLineReady(const email_kit_impl::SmtpLine& line);
    void onDeadlinePassed();
    void onReplyTooLong();
    void onReplyOfMixedCodes(int firstCode, int code);

private:
    void setState(State state);
    void dropSessionEstablisher();
    void recordErrorAndDisconnect(const SmtpSocketError& error);

    SmtpClientConfig m_config;
    State m_state = Disconnected;
    QSslSocket* m_socket = nullptr;
    SmtpLineReader* m_lineReader = nullptr;
    SmtpSessionEstablisher* m_sessionEstablisher = nullptr;
    SmtpSocketError m_lastError;
    SmtpTimings m_timings;
    // The connection attempt's, then each awaited reply's, time-out.
    QTimer* m_deadlineTimer;
    bool m_isSmtpUtf8Offered = false;
    bool m_isBeingDestroyed = false;
};

} // namespace email_kit_impl
