#pragma once

#include "email_kit/MailMessage.h"
#include "email_kit_impl/SmtpLine.h"

#include <QObject>

namespace email_kit_impl {

class SmtpSocket;

// Carries one message over a ready session: (RSET after a failed message,)
// MAIL FROM, one RCPT TO per
// recipient, DATA and the message text, each written after the reply 250
// (354 for DATA) to the one before. Ends in Sent, Failed (a permanent
// refusal, 5xx, or an unexpected reply) or Deferred (a refusal for now, 4xx:
// the message may be tried again later); must not be touched after it has
// announced any of them.
class SmtpMailSender : public QObject {
    Q_OBJECT
public:
    enum State : qint32 {
        Idle = 0,
        SendingMailFrom = 1,
        WaitingForMailFromReply = 2,
        SendingRcptTo = 3,
        WaitingForRcptToReply = 4,
        SendingData = 5,
        WaitingForDataReply = 6,
        SendingContent = 7,
        WaitingForContentReply = 8,
        Sent = 9,
        Failed = 10,
        // Before MAIL FROM when the previous message on this session failed:
        // its transaction may still be open, and the server would refuse a
        // nested MAIL FROM.
        SendingReset = 11,
        WaitingForResetReply = 12,
        Deferred = 13,
    };
    Q_ENUM(State)

    // Writes MAIL FROM at once, or RSET first when resetFirst is set. With
    // useSmtpUtf8 the addresses go as UTF-8 under the SMTPUTF8 parameter
    // (RFC 6531); without it they must be ASCII.
    SmtpMailSender(SmtpSocket* smtpSocket, const MailQueueEntry& queueEntry, bool resetFirst, bool useSmtpUtf8,
                   QObject* parent);

    State state() const { return m_state; }

Q_SIGNALS:
    void stateChanged();

public Q_SLOTS:
    void onNewSmtpLine(const email_kit_impl::SmtpLine& line);
    void setState(email_kit_impl::SmtpMailSender::State state);

private:
    void onExpectedReply(const SmtpLine& line, int expectedCode, State nextState, const char* failureText);
    QByteArray addressBytes(const QString& address) const;

    SmtpSocket* m_smtpSocket;
    State m_state = Idle;
    MailQueueEntry m_queueEntry;
    int m_recipientIndex = 0;
    bool m_useSmtpUtf8;
};

} // namespace email_kit_impl
