/*
 * Carries one message through its SMTP transaction on a set-up SmtpSocket, as a chain of states.
 * setState writes a command, starts the reply time-out and moves to the matching waiting state.
 * onNewSmtpLine hands the last line of each reply to onExpectedReply, which picks the next command
 * or an end state. stateChanged is emitted only after the command has gone out, so observers see
 * waiting or end states, never a sending state.
 */
#include "email_kit_impl/SmtpMailSender.h"

#include "email_kit_impl/MailText.h"
#include "email_kit_impl/SmtpSocket.h"

#include <QDateTime>
#include <QDebug>

namespace email_kit_impl {

SmtpMailSender::SmtpMailSender(SmtpSocket* smtpSocket, const MailQueueEntry& queueEntry, bool resetFirst,
                               bool useSmtpUtf8, QObject* parent)
    : QObject(parent), m_smtpSocket(smtpSocket), m_queueEntry(queueEntry), m_useSmtpUtf8(useSmtpUtf8)
{
    connect(smtpSocket, &SmtpSocket::newSmtpLine, this, &SmtpMailSender::onNewSmtpLine);
    // The first command is written here already, so the socket has to be Ready: SmtpSocket::write
    // drops bytes in any other state.
    setState(resetFirst ? SendingReset : SendingMailFrom);
}

QByteArray SmtpMailSender::addressBytes(const QString& address) const
{
    // The client hands over only addresses that go as they are: ASCII, or
    // UTF-8 where the server offered SMTPUTF8. Nothing is replaced here.
    return m_useSmtpUtf8 ? address.toUtf8() : address.toLatin1();
}

void SmtpMailSender::setState(State state)
{
    // A sending state is left within the same call, so a second RCPT TO after a RCPT TO reply
    // passes this check: the current state is WaitingForRcptToReply, not SendingRcptTo.
    if (m_state == state)
        return;
    m_state = state;

    const MailMessage& message = m_queueEntry.mailMessage();
    switch (state) {
    case SendingReset:
        m_smtpSocket->write(QByteArrayLiteral("RSET\r\n"));
        m_smtpSocket->awaitReply(SmtpSocket::ReplyWait::Command);
        m_state = WaitingForResetReply;
        break;
    case SendingMailFrom:
        // No blank after the colon (RFC 5321 4.1.1.2).
        m_smtpSocket->write("MAIL FROM:<" + addressBytes(message.sender().address()) + '>'
                            + (m_useSmtpUtf8 ? " SMTPUTF8\r\n" : "\r\n"));
        m_smtpSocket->awaitReply(SmtpSocket::ReplyWait::Command);
        m_state = WaitingForMailFromReply;
        break;
    case SendingRcptTo: {
        // The index moves past the recipient just written. With two recipients, the first round
        // writes recipient 0 and leaves 1, and the second writes recipient 1 and leaves 2. The
        // RCPT TO reply handler then sees 2 and goes on to DATA.
        const MailAddress& recipient = message.recipients().at(m_recipientIndex++);
        m_smtpSocket->write("RCPT TO:<" + addressBytes(recipient.address()) + ">\r\n");
        m_smtpSocket->awaitReply(SmtpSocket::ReplyWait::Command);
        m_state = WaitingForRcptToReply;
        break;
    }
    case SendingData:
        m_smtpSocket->write(QByteArrayLiteral("DATA\r\n"));
        m_smtpSocket->awaitReply(SmtpSocket::ReplyWait::Command);
        m_state = WaitingForDataReply;
        break;
    case SendingContent:
        m_smtpSocket->write(composeMailData(message, QDateTime::currentDateTime(), newMimeBoundary()));
        m_smtpSocket->awaitReply(SmtpSocket::ReplyWait::MailData);
        m_state = WaitingForContentReply;
        break;
    case Sent:
    case Failed:
    case Deferred:
        // Announced below; the client may destroy this object in reaction.
        break;
    default:
        return;
    }
    Q_EMIT stateChanged();
}

void SmtpMailSender::onExpectedReply(const SmtpLine& line, int expectedCode, State nextState, const char* failureText)
{
    // Example: a RCPT TO reply of 250 goes on. A reply of 450 or 421 ends in Deferred. A reply of
    // 550, or 354 where 250 was due, ends in Failed.
    if (line.code() == expectedCode) {
        setState(nextState);
        return;
    }
    qInfo().noquote().nospace() << failureText << line.code();
    // A transient negative reply (RFC 5321 4.2.1): the same transaction may
    // succeed later. Any other reply fails the message.
    setState(line.code() >= 400 && line.code() < 500 ? Deferred : Failed);
}

void SmtpMailSender::onNewSmtpLine(const SmtpLine& line)
{
    if (!line.isLast())
        return;
    switch (m_state) {
    case WaitingForResetReply:
        onExpectedReply(line, 250, SendingMailFrom, "SMTP Server RSET command failed, code: ");
        return;
    case WaitingForMailFromReply:
        onExpectedReply(line, 250, SendingRcptTo, "SMTP Server MAIL FROM command failed, code: ");
        return;
    case WaitingForRcptToReply:
        // The next state is chosen from how many recipients have been written, before the code is
        // checked; on a refusal it goes unused.
        onExpectedReply(line, 250,
                        m_recipientIndex < m_queueEntry.mailMessage().recipients().size() ? SendingRcptTo : SendingData,
                        "SMTP Server RECEIPT TO command failed, code: ");
        return;
    case WaitingForDataReply:
        onExpectedReply(line, 354, SendingContent, "SMTP Server DATA command failed, code: ");
        return;
    case WaitingForContentReply:
        onExpectedReply(line, 250, Sent, "SMTP Server CONTENT sending failed, code: ");
        return;
    default:
        return;
    }
}

} // namespace email_kit_impl
