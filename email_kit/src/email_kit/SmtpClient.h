#pragma once

#include "email_kit/SmtpClientError.h"

#include <QObject>

class MailMessage;
class SmtpClientConfig;

// Sends mail through one configured mail server over one connection that it
// keeps open for its whole life and re-opens by itself after a loss. Every
// message accepted by send() ends in exactly one mailMessageSendingFinished
// with the caller's tag, unless the client is destroyed first; then the
// messages still queued are kept in a backup file named after the session
// name and sent by the next client of that name. Lives on one thread.
class SmtpClient : public QObject {
    Q_OBJECT
public:
    // How often a message is tried before it is reported as failed.
    enum class Tries {
        // Again after a refusal for now or a lost connection, until its tries
        // are used up; the queue waits out connections that fail.
        UntilGivenUp,
        // Once: the first refusal or lost connection, also one before any
        // message went out, reports every message queued at that moment. For
        // a person waiting for the outcome (a test mail).
        One,
    };

    // How long a message the server refused for now (a 4xx reply) waits
    // before it is tried again, other messages going first meanwhile.
    static constexpr int kDefaultRetryDelayMillis = 120000;

    // An empty session name keeps no backup file.
    static SmtpClient* create(const SmtpClientConfig& config, const QString& sessionName, QObject* parent,
                              Tries tries = Tries::UntilGivenUp, int retryDelayMillis = kDefaultRetryDelayMillis);

    virtual const SmtpClientConfig& smtpClientConfig() const = 0;
    virtual const QString& sessionName() const = 0;

public Q_SLOTS:
    // True when queued; false (and no signal) for a null message or a null
    // configuration. Messages wait until the session is ready.
    virtual bool send(const MailMessage& mailMessage, const QString& mailTag) = 0;

Q_SIGNALS:
    // NoError on success. Emitted from the client's own slots; for a message
    // that cannot be sent as written (an address with forbidden characters,
    // or beyond ASCII to a server without SMTPUTF8) it may come while send()
    // runs. A message the server refuses for now, or that the connection cuts
    // short, is tried again; after its last try it ends with SmtpServerError
    // or ConnectionError.
    void mailMessageSendingFinished(const QString& mailTag, SmtpClientError error);

protected:
    explicit SmtpClient(QObject* parent) : QObject(parent) {}
};
