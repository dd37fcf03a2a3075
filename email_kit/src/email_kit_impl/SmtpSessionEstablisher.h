#pragma once

#include "email_kit_impl/SmtpLine.h"

#include <QMap>
#include <QObject>

class QHostAddress;

namespace email_kit_impl {

class SmtpSocket;

// Runs the set-up dialogue on a fresh connection: greeting, EHLO, STARTTLS
// when encryption is required and not there yet, then AUTH PLAIN or LOGIN.
// Ends in one of the five final states; must not be touched after it has
// announced one.
class SmtpSessionEstablisher : public QObject {
    Q_OBJECT
public:
    enum State : qint32 {
        WaitingForGreeting = 0,
        SendingEhlo = 1,
        WaitingForEhloReply = 2,
        SendingStartTls = 3,
        WaitingForStartTlsReply = 4,
        SendingAuthPlain = 5,
        SendingAuthLogin = 6,
        WaitingForAuthLoginChallenge = 7,
        SendingAuthLoginUserName = 8,
        SendingAuthLoginPassword = 9,
        WaitingForAuthReply = 10,
        SessionReady = 11,
        AuthenticationFailed = 12,
        EncryptionUnavailable = 13,
        ServerError = 14,
        // A 4xx reply: the server cannot go on for now; a later connection
        // may succeed.
        TemporaryServerError = 15,
    };
    Q_ENUM(State)

    // A child of the SMTP socket, whose TCP connection has just come up.
    explicit SmtpSessionEstablisher(SmtpSocket* smtpSocket);

    State state() const { return m_state; }
    // The last EHLO reply named this keyword (in any letter case).
    bool isExtensionOffered(const QString& keyword) const;

    // The EHLO argument: the local host name when it is a valid domain name,
    // else the local address as an address literal ("[192.0.2.1]",
    // "[IPv6:...]").
    static QString ehloDomain(const QString& localHostName, const QHostAddress& localAddress);

Q_SIGNALS:
    void stateChanged();

public Q_SLOTS:
    void onNewSmtpLine(const email_kit_impl::SmtpLine& line);
    void setState(email_kit_impl::SmtpSessionEstablisher::State state);

private:
    void writeLine(const QByteArray& line);
    void onEhloSucceeded();
    void onStartTlsAccepted();
    void onAuthLoginChallenge(const SmtpLine& line);
    // A challenge that asks again for what was answered already: the server
    // is broken, and the session ends.
    void onChallengeOutOfOrder(const SmtpLine& line);

    SmtpSocket* m_smtpSocket;
    State m_state = WaitingForGreeting;
    // The EHLO reply's lines: first word to rest of line (the first 64
    // keywords, and AUTH and STARTTLS wherever they stand).
    QMap<QString, QString> m_extensions;
    // AUTH LOGIN asks for each credential once.
    bool m_isUserNameSent = false;
};

} // namespace email_kit_impl
