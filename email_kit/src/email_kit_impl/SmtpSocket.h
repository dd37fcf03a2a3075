#pragma once

#include "email_kit/SmtpClientConfig.h"
#include "email_kit_impl/SmtpLine.h"
#include "email_kit_impl/SmtpSocketError.h"

#include <QAbstractSocket>
#include <QList>
#include <QObject>
#include <QSslError>

class QSslSocket;

namespace email_kit_impl {

class SmtpLineReader;
class SmtpSessionEstablisher;

// The SMTP client's one connection: connects, runs the session set-up,
// forwards reply lines, and connects again 5 s after a loss unless the
// connection ended with a lasting error.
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

    static constexpr int DefaultReconnectDelayMillis = 5000;

    // The first connection starts on the next pass of the event loop.
    SmtpSocket(const SmtpClientConfig& config, QObject* parent,
               int reconnectDelayMillis = DefaultReconnectDelayMillis);
    // Sends QUIT when the session was ready.
    ~SmtpSocket() override;

    const SmtpClientConfig& config() const { return m_config; }
    State state() const { return m_state; }
    const SmtpSocketError& lastError() const { return m_lastError; }
    // The current TCP/TLS socket; null while disconnected.
    QSslSocket* sslSocket() const { return m_socket; }

    // Passes the bytes on only while Ready; drops them otherwise.
    void write(const QByteArray& bytes);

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
    int m_reconnectDelayMillis;
    bool m_isBeingDestroyed = false;
};

} // namespace email_kit_impl
