#pragma once

#include "email_kit/MailMessage.h"
#include "email_kit_impl/SmtpLine.h"

#include <QObject>

namespace email_kit_impl {

class SmtpSocket;

// Carries one message over a ready session: (RSET after a failed message,)
// MAIL FROM, one RCPT TO per
// recipient, DATA and the message text, each written after the reply 250
// (354 for DATA) to the one before. Ends in Sent or Failed; must not be
// touched after it has announced either.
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
    };
    Q_ENUM(State)

    // Writes MAIL FROM at once, or RSET first when resetFirst is set.
    SmtpMailSender(SmtpSocket* smtpSocket, const MailQueueEntry& queueEntry, bool resetFirst, QObject* parent);

    State state() const { return m_state; }

Q_SIGNALS:
    void stateChanged();

public Q_SLOTS:
    void onNewSmtpLine(const email_kit_impl::SmtpLine& line);
    void setState(email_kit_impl::SmtpMailSender::State state);

private:
    void onExpectedReply(const SmtpLine& line, int expectedCode, State nextState, const char* failureText);

    SmtpSocket* m_smtpSocket;
    State m_state = Idle;
    MailQueueEntry m_queueEntry;
    int m_recipientIndex = 0;
};

} // namespace email_kit_impl
