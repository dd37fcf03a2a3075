#pragma once

#include "email_kit/MailMessage.h"
#include "email_kit/SmtpClient.h"
#include "email_kit/SmtpClientConfig.h"
#include "email_kit_impl/SmtpTimings.h"

#include <QList>

class QTimer;

namespace email_kit_impl {

class SmtpMailSender;
class SmtpSocket;

// The queue: one message in transfer at a time over the client's socket,
// the others waiting, oldest first. A message the server refused for now
// waits its retry delay while later ones go first; a message is given up
// (reported failed) after SmtpTimings::m_maxTransferAttempts tries.
class SmtpClientImpl : public SmtpClient {
public:
    SmtpClientImpl(const SmtpClientConfig& config, const QString& sessionName, QObject* parent,
                   const SmtpTimings& timings = SmtpTimings());
    // Writes the message in transfer and the waiting ones to the backup file.
    ~SmtpClientImpl() override;

    const SmtpClientConfig& smtpClientConfig() const override { return m_config; }
    const QString& sessionName() const override { return m_sessionName; }
    bool send(const MailMessage& mailMessage, const QString& mailTag) override;

    const SmtpSocket* smtpSocket() const { return m_smtpSocket; }
    qsizetype queuedCount() const { return m_queue.size(); }

private:
    // One message of the queue with what the client keeps of its tries.
    struct QueuedMail {
        MailQueueEntry m_entry;
        // Transfers begun and cut short or refused for now.
        int m_failedAttemptCount = 0;
        // Steady-clock time before which it is not tried again; 0: at once.
        qint64 m_notBeforeMillis = 0;
        // Its place in the order of send(): the oldest message that is due goes first.
        qint64 m_sequence = 0;
    };

    void enqueue(const MailQueueEntry& entry);
    void startNextMessage();
    void onMailSenderStateChanged();
    void onSocketStateChanged();
    void dropMailSender();
    // The message in transfer did not get through for now: back into the
    // queue, or reported with the error once its tries are used up.
    void retryOrGiveUpCurrent(qint64 notBeforeMillis, SmtpClientError giveUpError);
    // Starts the message unless it cannot be sent as it is written; then it
    // is reported and false returned.
    bool startMessage(const QueuedMail& mail);

    SmtpClientConfig m_config;
    QString m_sessionName;
    SmtpTimings m_timings;
    QList<QueuedMail> m_queue;
    QueuedMail m_current;
    SmtpSocket* m_smtpSocket = nullptr;
    SmtpMailSender* m_mailSender = nullptr;
    // Wakes the queue when the first deferred message falls due.
    QTimer* m_retryTimer = nullptr;
    qint64 m_nextSequence = 0;
    // The last message on this session failed: the next one starts with RSET.
    bool m_isResetNeeded = false;
};

} // namespace email_kit_impl
