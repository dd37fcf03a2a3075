#include "email_kit_impl/SmtpClientImpl.h"

#include "email_kit_impl/MailText.h"
#include "email_kit_impl/SmtpBackup.h"
#include "email_kit_impl/SmtpMailSender.h"

#include <QDebug>

SmtpClient* SmtpClient::create(const SmtpClientConfig& config, const QString& sessionName, QObject* parent)
{
    return new email_kit_impl::SmtpClientImpl(config, sessionName, parent);
}

namespace email_kit_impl {

SmtpClientImpl::SmtpClientImpl(const SmtpClientConfig& config, const QString& sessionName, QObject* parent,
                               int reconnectDelayMillis)
    : SmtpClient(parent), m_config(config), m_sessionName(sessionName), m_queue(SmtpBackup::read(sessionName))
{
    m_smtpSocket = new SmtpSocket(m_config, this, reconnectDelayMillis);
    connect(m_smtpSocket, &SmtpSocket::stateChanged, this, &SmtpClientImpl::onSocketStateChanged);
}

SmtpClientImpl::~SmtpClientImpl()
{
    SmtpBackup::write(m_sessionName, m_queue);
    // The children go next; none of them may call back into this half-gone object.
    m_smtpSocket->disconnect(this);
    if (m_mailSender)
        m_mailSender->disconnect(this);
}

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
    m_queue.append(MailQueueEntry(mailMessage, mailTag));
    startNextMessage();
    return true;
}

void SmtpClientImpl::startNextMessage()
{
    while (m_smtpSocket->state() == SmtpSocket::Ready && !m_mailSender && !m_queue.isEmpty()) {
        const MailQueueEntry entry = m_queue.takeFirst();
        const QString refusal = mailMessageRefusal(entry.mailMessage());
        if (!refusal.isEmpty()) {
            // Fails this message only; the session stays as it is.
            qWarning().noquote() << "Mail message refused:" << refusal;
            Q_EMIT mailMessageSendingFinished(entry.mailTag(), SmtpClientError::SmtpServerError);
            continue;
        }
        m_currentEntry = entry;
        m_mailSender = new SmtpMailSender(m_smtpSocket, m_currentEntry, m_isResetNeeded, this);
        m_isResetNeeded = false;
        connect(m_mailSender, &SmtpMailSender::stateChanged, this, &SmtpClientImpl::onMailSenderStateChanged);
    }
}

void SmtpClientImpl::dropMailSender()
{
    // The sender may be announcing its final state right now: cut it off at
    // once (so it sees no further reply line) and let it go on the next pass.
    m_mailSender->disconnect(this);
    m_smtpSocket->disconnect(m_mailSender);
    m_mailSender->deleteLater();
    m_mailSender = nullptr;
}

void SmtpClientImpl::onMailSenderStateChanged()
{
    if (!m_mailSender)
        return;
    const SmtpMailSender::State state = m_mailSender->state();
    if (state != SmtpMailSender::Sent && state != SmtpMailSender::Failed)
        return;
    const QString mailTag = m_currentEntry.mailTag();
    m_currentEntry = MailQueueEntry();
    m_isResetNeeded = state == SmtpMailSender::Failed;
    dropMailSender();
    Q_EMIT mailMessageSendingFinished(mailTag,
                                      state == SmtpMailSender::Sent ? SmtpClientError::NoError
                                                                    : SmtpClientError::SmtpServerError);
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
    if (m_mailSender) {
        if (m_mailSender->state() != SmtpMailSender::Sent) {
            // Sent again in full, from MAIL FROM on, over the next session.
            m_queue.prepend(m_currentEntry);
            m_currentEntry = MailQueueEntry();
        }
        dropMailSender();
    }
    const SmtpSocketError& error = m_smtpSocket->lastError();
    if (error.isTransient())
        return;
    const SmtpClientError clientError = error.toSmtpClientError();
    const QList<MailQueueEntry> failed = m_queue;
    m_queue.clear();
    for (const MailQueueEntry& entry : failed)
        Q_EMIT mailMessageSendingFinished(entry.mailTag(), clientError);
}

} // namespace email_kit_impl
