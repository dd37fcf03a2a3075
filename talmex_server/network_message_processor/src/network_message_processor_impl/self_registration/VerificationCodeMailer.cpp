/*
 * Mails verification codes for the server and keeps trying each mail until it is delivered, fails
 * or is given up. Each pending mail is keyed by its mailbox key and holds an SmtpClient that
 * retries until it gives up, plus a give-up timer set to the pool's code lifetime. Whichever
 * reports first reaches finish, which drops the mail, records delivery or failure in the
 * EmailAddressVerificationDataPool and emits codeMailFinished. There is one mailer per server,
 * found by object name, so a mail outlives the request handler that started it.
 */
#include "network_message_processor_impl/self_registration/VerificationCodeMailer.h"

#include "TalmexServer.h"
#include "email_kit/MailMessage.h"
#include "email_kit/SmtpClient.h"
#include "email_kit/SmtpClientConfig.h"
#include "network_message_processor_impl/self_registration/EmailAddressVerificationDataPool.h"

#include <QDebug>
#include <QTimer>

namespace network_message_processor_impl {

VerificationCodeMailer::VerificationCodeMailer(QObject* server) : QObject(server)
{
    // Only a TalmexServer parent supplies a retry delay. Any other parent leaves the member at its
    // initial value, and a value that is not positive selects SmtpClient's default delay further
    // down.
    if (const auto* talmexServer = qobject_cast<const TalmexServer*>(server))
        m_retryDelayMillis = talmexServer->config().smtpRetryDelayMillis();
}

VerificationCodeMailer* VerificationCodeMailer::instance(QObject* server)
{
    static const QString objectName = QStringLiteral("network_message_processor_impl::VerificationCodeMailer");
    auto* mailer = server->findChild<VerificationCodeMailer*>(objectName, Qt::FindDirectChildrenOnly);
    if (mailer != nullptr)
        return mailer;
    mailer = new VerificationCodeMailer(server);
    mailer->setObjectName(objectName);
    return mailer;
}

bool VerificationCodeMailer::mailCode(const QString& addressKey, const SmtpClientConfig& config, const MailMessage& mail)
{
    // The pool lets one mail to a mailbox be tried at a time; should another
    // come all the same, the older one goes unreported.
    if (m_mails.contains(addressKey))
        drop(m_mails.take(addressKey));
    SmtpClient* client = SmtpClient::create(config, QString(), this, SmtpClient::Tries::UntilGivenUp,
                                            m_retryDelayMillis > 0 ? m_retryDelayMillis
                                                                   : SmtpClient::kDefaultRetryDelayMillis);
    // The timer is a child of the client, so deleting the client also deletes the timer.
    auto* giveUpTimer = new QTimer(client);
    giveUpTimer->setSingleShot(true);
    // The mail is given up once the pool's code lifetime has passed, counted from this call.
    const qint64 giveUpMillis = EmailAddressVerificationDataPool::instance(parent())->lifetimeMillis();
    connect(giveUpTimer, &QTimer::timeout, this, [this, addressKey, giveUpMillis] {
        qInfo().noquote() << QStringLiteral("A verification code mail was given up: not delivered within %1 s")
                                 .arg(giveUpMillis / 1000);
        // Giving up is reported as ConnectionError, so the pool and any waiting handler see it as
        // a failed mail.
        finish(addressKey, SmtpClientError::ConnectionError);
    });
    giveUpTimer->start(int(giveUpMillis));
    // The entry is in place before send, so finish finds it whenever the client's report arrives.
    m_mails.insert(addressKey, Mail{client, giveUpTimer});
    connect(client, &SmtpClient::mailMessageSendingFinished, this,
            [this, addressKey](const QString&, SmtpClientError error) { finish(addressKey, error); });
    if (client->send(mail, QString()))
        return true;
    // Refused at once: no report follows from the client, nor from the mailer.
    drop(m_mails.take(addressKey));
    // The pool is marked failed but codeMailFinished is not emitted; the caller learns of the
    // refusal from the false return.
    EmailAddressVerificationDataPool::instance(parent())->setMailFailed(addressKey);
    return false;
}

void VerificationCodeMailer::drop(const Mail& mail)
{
    // The client may be reporting right now: it goes on the next pass, and
    // nothing of it reaches the mailer any more.
    mail.m_giveUpTimer->stop();
    // The client is disconnected before deleteLater, so a report it makes before it is deleted
    // never reaches finish.
    mail.m_client->disconnect(this);
    mail.m_client->deleteLater();
}

void VerificationCodeMailer::finish(const QString& addressKey, SmtpClientError error)
{
    // A key with no pending mail, because it already finished or was dropped, is ignored, so a
    // second report for it does nothing.
    const auto it = m_mails.constFind(addressKey);
    if (it == m_mails.constEnd())
        return;
    drop(*it);
    m_mails.erase(it);
    EmailAddressVerificationDataPool* pool = EmailAddressVerificationDataPool::instance(parent());
    // Only NoError counts as delivered; every other error, including the give-up, marks the mail
    // failed.
    if (error.value() == SmtpClientError::NoError)
        pool->setMailDelivered(addressKey);
    else
        pool->setMailFailed(addressKey);
    // The signal is emitted after the pool is updated, so a handler answering on it sees the
    // mail's final state in the pool.
    Q_EMIT codeMailFinished(addressKey, error);
}

} // namespace network_message_processor_impl
