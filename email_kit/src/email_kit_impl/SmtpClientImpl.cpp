/*
 * Runs a mail queue over one SMTP connection. The factory builds the timings and an
 * SmtpClientImpl, which refills its queue from the session's backup file, owns an SmtpSocket and a
 * retry timer, and gives one message at a time to an SmtpMailSender. Control comes back through
 * two slots: the sender's final state either reports the message or requeues it with a delay, and
 * the socket's state either starts the queue when Ready or requeues, retries or fails what waits.
 * Both slots end by picking the oldest due message by its sequence number. What is still unsent at
 * destruction goes back to the backup file.
 */
#include "email_kit_impl/SmtpClientImpl.h"

#include "email_kit_impl/MailText.h"
#include "email_kit_impl/SmtpBackup.h"
#include "email_kit_impl/SmtpMailSender.h"
#include "email_kit_impl/SmtpSocket.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>

SmtpClient* SmtpClient::create(const SmtpClientConfig& config, const QString& sessionName, QObject* parent,
                               Tries tries, int retryDelayMillis)
{
    // Tries::One picks the single-try timings; the given retry delay replaces the default in
    // either case.
    email_kit_impl::SmtpTimings timings =
        tries == Tries::One ? email_kit_impl::SmtpTimings::singleTry() : email_kit_impl::SmtpTimings();
    timings.m_retryDelayMillis = retryDelayMillis;
    return new email_kit_impl::SmtpClientImpl(config, sessionName, parent, timings);
}

namespace email_kit_impl {

namespace {

// The steady clock is used so that a change of the wall clock neither advances nor holds back a
// deferred message.
qint64 smtpSteadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SmtpClientImpl::SmtpClientImpl(const SmtpClientConfig& config, const QString& sessionName, QObject* parent,
                               const SmtpTimings& timings)
    : SmtpClient(parent), m_config(config), m_sessionName(sessionName), m_timings(timings)
{
    // Restored entries only enter the queue here, taking sequence numbers before any send(), so
    // they go first. They start once the socket reports Ready.
    for (const MailQueueEntry& entry : SmtpBackup::read(sessionName))
        enqueue(entry);
    m_smtpSocket = new SmtpSocket(m_config, this, m_timings);
    connect(m_smtpSocket, &SmtpSocket::stateChanged, this, &SmtpClientImpl::onSocketStateChanged);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &SmtpClientImpl::startNextMessage);
}

SmtpClientImpl::~SmtpClientImpl()
{
    // The message in transfer is kept too, in the order of send() with the
    // others. Should the server have taken it already (its reply still on
    // the way), it goes twice rather than not at all.
    QList<QueuedMail> waiting = m_queue;
    // A null entry in m_current means no message is in transfer.
    if (!m_current.m_entry.isNull())
        waiting.append(m_current);
    // The message in transfer is appended last, so sequence order has to be restored: with current
    // 4 and waiting 5 and 6, the list [5, 6, 4] becomes [4, 5, 6].
    std::sort(waiting.begin(), waiting.end(),
              [](const QueuedMail& a, const QueuedMail& b) { return a.m_sequence < b.m_sequence; });
    QList<MailQueueEntry> unsent;
    for (const QueuedMail& mail : std::as_const(waiting))
        unsent.append(mail.m_entry);
    SmtpBackup::write(m_sessionName, unsent);
    // The children go next; none of them may call back into this half-gone object.
    m_smtpSocket->disconnect(this);
    if (m_mailSender)
        m_mailSender->disconnect(this);
}

// True means only that the message was queued; its outcome comes later through
// mailMessageSendingFinished with the tag.
bool SmtpClientImpl::send(const MailMessage& mailMessage, const QString& mailTag)
{
    if (mailMessage.isNull()) {
        qWarning() << "Mail message is null";
        return false;
    }
    if (m_config.isNull()) {
        qCritical() << "SMTP config is is null";
        return false;
    }
    enqueue(MailQueueEntry(mailMessage, mailTag));
    startNextMessage();
    return true;
}

void SmtpClientImpl::enqueue(const MailQueueEntry& entry)
{
    QueuedMail mail;
    mail.m_entry = entry;
    mail.m_sequence = m_nextSequence++;
    m_queue.append(mail);
}

void SmtpClientImpl::startNextMessage()
{
    // A refused message leaves m_mailSender null, so the loop goes on to the next one; a started
    // one ends the loop.
    while (m_smtpSocket->state() == SmtpSocket::Ready && !m_mailSender && !m_queue.isEmpty()) {
        // The oldest message that is due; deferred ones wait their turn.
        const qint64 now = smtpSteadyMillis();
        qint64 nextDue = std::numeric_limits<qint64>::max();
        qsizetype dueIndex = -1;
        // Among due messages the lowest sequence wins; among the others the earliest due time is
        // kept. With now 1000 and due times 3000 and 2500 for every waiting message, nothing is
        // due and the timer is set to 1500 ms.
        for (qsizetype i = 0; i < m_queue.size(); ++i) {
            const QueuedMail& mail = m_queue.at(i);
            if (mail.m_notBeforeMillis > now)
                nextDue = qMin(nextDue, mail.m_notBeforeMillis);
            else if (dueIndex < 0 || mail.m_sequence < m_queue.at(dueIndex).m_sequence)
                dueIndex = i;
        }
        if (dueIndex < 0) {
            // The delay is clamped to the int range that QTimer takes.
            m_retryTimer->start(int(qMin<qint64>(nextDue - now, std::numeric_limits<int>::max())));
            return;
        }
        // The message leaves the queue here; while it is in transfer only m_current holds it.
        startMessage(m_queue.takeAt(dueIndex));
    }
}

bool SmtpClientImpl::startMessage(const QueuedMail& mail)
{
    const MailMessage& message = mail.m_entry.mailMessage();
    QString refusal = mailMessageRefusal(message);
    const QString nonAsciiAddress = firstNonAsciiAddress(message);
    const bool useSmtpUtf8 = !nonAsciiAddress.isEmpty();
    // The SMTPUTF8 offer is checked only when the message passed the other checks, so a refusal
    // names only one reason.
    if (refusal.isEmpty() && useSmtpUtf8 && !m_smtpSocket->isSmtpUtf8Offered()) {
        // Never sent as another mailbox: no character is replaced.
        refusal = QStringLiteral("Mail address holds characters beyond ASCII, and the mail server does not offer "
                                 "SMTPUTF8: ")
                  + nonAsciiAddress;
    }
    if (!refusal.isEmpty()) {
        // Fails this message only; the session stays as it is.
        qWarning().noquote() << "Mail message refused:" << refusal;
        // A refused message is neither counted as a try nor requeued.
        Q_EMIT mailMessageSendingFinished(mail.m_entry.mailTag(), SmtpClientError::SmtpServerError);
        return false;
    }
    m_current = mail;
    m_mailSender = new SmtpMailSender(m_smtpSocket, m_current.m_entry, m_isResetNeeded, useSmtpUtf8, this);
    // The pending RSET is handed to this sender alone, so it is sent once.
    m_isResetNeeded = false;
    connect(m_mailSender, &SmtpMailSender::stateChanged, this, &SmtpClientImpl::onMailSenderStateChanged);
    return true;
}

void SmtpClientImpl::dropMailSender()
{
    // The sender may be announcing its final state right now: cut it off at
    // once (so it sees no further reply line) and let it go on the next pass.
    m_mailSender->disconnect(this);
    m_smtpSocket->disconnect(m_mailSender);
    // The sender may be on the stack emitting stateChanged, so deleting it at once would destroy
    // it in the middle of that call.
    m_mailSender->deleteLater();
    m_mailSender = nullptr;
}

void SmtpClientImpl::retryOrGiveUpCurrent(qint64 notBeforeMillis, SmtpClientError giveUpError)
{
    QueuedMail mail = m_current;
    m_current = QueuedMail();
    ++mail.m_failedAttemptCount;
    // With a limit of 3, the first and second failures requeue the message and the third reports
    // it.
    if (mail.m_failedAttemptCount >= m_timings.m_maxTransferAttempts) {
        qWarning().noquote().nospace() << "Mail message given up after " << mail.m_failedAttemptCount
                                       << " tries that did not get through.";
        Q_EMIT mailMessageSendingFinished(mail.m_entry.mailTag(), giveUpError);
        return;
    }
    mail.m_notBeforeMillis = notBeforeMillis;
    // Putting it at the front does not decide its turn; startNextMessage picks by due time and
    // sequence.
    m_queue.prepend(mail);
}

void SmtpClientImpl::onMailSenderStateChanged()
{
    if (!m_mailSender)
        return;
    const SmtpMailSender::State state = m_mailSender->state();
    if (state != SmtpMailSender::Sent && state != SmtpMailSender::Failed && state != SmtpMailSender::Deferred)
        return;
    // Any end other than Sent may leave the server inside a transaction, so the next message
    // starts with RSET.
    m_isResetNeeded = state != SmtpMailSender::Sent;
    dropMailSender();
    // A deferral waits the retry delay and counts as a try; a failure is reported at once and
    // never retried.
    if (state == SmtpMailSender::Deferred) {
        retryOrGiveUpCurrent(smtpSteadyMillis() + m_timings.m_retryDelayMillis, SmtpClientError::SmtpServerError);
    } else {
        const QString mailTag = m_current.m_entry.mailTag();
        m_current = QueuedMail();
        Q_EMIT mailMessageSendingFinished(mailTag, state == SmtpMailSender::Sent ? SmtpClientError::NoError
                                                                                 : SmtpClientError::SmtpServerError);
    }
    startNextMessage();
}

void SmtpClientImpl::onSocketStateChanged()
{
    if (m_smtpSocket->state() == SmtpSocket::Ready) {
        startNextMessage();
        return;
    }
    // A new session has no transaction left over.
    m_isResetNeeded = false;
    const SmtpSocketError& error = m_smtpSocket->lastError();
    if (m_mailSender) {
        dropMailSender();
        // A transient error counts the message as a failed try. Any other error puts it back
        // uncounted, so it is reported with the rest of the queue below.
        if (error.isTransient()) {
            // Sent again in full, from MAIL FROM on, over the next session,
            // unless the connection has failed it too often.
            retryOrGiveUpCurrent(0, SmtpClientError::ConnectionError);
        } else {
            m_queue.prepend(m_current);
            m_current = QueuedMail();
        }
    }
    const bool isLost = m_smtpSocket->state() == SmtpSocket::Disconnected && !error.isNull();
    // A transient error leaves the queue waiting for the next session, unless the connection was
    // lost and the timings make a lost connection final.
    if (error.isTransient() && !(isLost && m_timings.m_isLostConnectionFinal))
        return;
    const SmtpClientError clientError = error.toSmtpClientError();
    // The queue is emptied before the signals go out, so a send() called from a handler queues
    // into a fresh list rather than the one being reported.
    const QList<QueuedMail> failed = m_queue;
    m_queue.clear();
    for (const QueuedMail& mail : failed)
        Q_EMIT mailMessageSendingFinished(mail.m_entry.mailTag(), clientError);
}

} // namespace email_kit_impl
