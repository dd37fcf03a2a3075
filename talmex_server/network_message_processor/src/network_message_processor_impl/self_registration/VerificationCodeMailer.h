#pragma once

#include "email_kit/SmtpClientError.h"

#include <QHash>
#include <QObject>
#include <QString>

class MailMessage;
class SmtpClient;
class SmtpClientConfig;
class QTimer;

namespace network_message_processor_impl {

// Sends the mails of e-mail verification codes, one per server (a child of
// it). Each mail has an SMTP client of its own that belongs to the mailer,
// not to the request that asked for the code, so the mail keeps its tries (a
// refusal for now is tried again after the retry delay) whatever becomes of
// that request: until it is delivered, fails for good, or has been tried for
// the lifetime of a code, after which its code would be worth nothing. The
// code pool learns the outcome: a delivered code lives from its delivery on,
// a failed or given-up one frees its mailbox.
class VerificationCodeMailer : public QObject {
    Q_OBJECT
public:
    // The mailer that is a direct child of the server, made there on first
    // use with the server's settings.
    static VerificationCodeMailer* instance(QObject* server);

    // Starts the mail of the code pending for the mailbox (its key). False,
    // and the mailbox freed, when the SMTP client refuses the mail; else
    // codeMailFinished() follows for the mailbox.
    bool mailCode(const QString& addressKey, const SmtpClientConfig& config, const MailMessage& mail);
    // The mails being tried.
    qsizetype mailCount() const { return m_mails.size(); }

    // The wait before a mail the server refused for now is tried again; 0:
    // the SMTP client's default.
    void setRetryDelayMillis(int millis) { m_retryDelayMillis = millis; }

Q_SIGNALS:
    // The mail of the mailbox's code was delivered (NoError), or failed for
    // good or was given up (the error).
    void codeMailFinished(const QString& addressKey, SmtpClientError error);

private:
    struct Mail {
        SmtpClient* m_client = nullptr;
        QTimer* m_giveUpTimer = nullptr;
    };

    explicit VerificationCodeMailer(QObject* server);

    // Tells the pool and the waiting request how the mail ended.
    void finish(const QString& addressKey, SmtpClientError error);
    // Ends the mail's client (and so its tries) quietly.
    void drop(const Mail& mail);

    QHash<QString, Mail> m_mails;
    int m_retryDelayMillis = 0;
};

} // namespace network_message_processor_impl
