#pragma once

#include "email_kit/MailMessage.h"
#include "email_kit/SmtpClient.h"
#include "email_kit/SmtpClientConfig.h"
#include "email_kit_impl/SmtpSocket.h"

#include <QList>

namespace email_kit_impl {

class SmtpMailSender;

// The queue: one message in transfer at a time over the client's socket,
// the others waiting, oldest first.
class SmtpClientImpl : public SmtpClient {
public:
    // reconnectDelayMillis: the pause after a transient loss of the connection.
    SmtpClientImpl(const SmtpClientConfig& config, const QString& sessionName, QObject* parent,
                   int reconnectDelayMillis = SmtpSocket::DefaultReconnectDelayMillis);
    // Writes the waiting messages (not the one in transfer) to the backup file.
    ~SmtpClientImpl() override;

    const SmtpClientConfig& smtpClientConfig() const override { return m_config; }
    const QString& sessionName() const override { return m_sessionName; }
    bool send(const MailMessage& mailMessage, const QString& mailTag) override;

    const SmtpSocket* smtpSocket() const { return m_smtpSocket; }
    qsizetype queuedCount() const { return m_queue.size(); }

private:
    void startNextMessage();
    void onMailSenderStateChanged();
    void onSocketStateChanged();
    void dropMailSender();

    SmtpClientConfig m_config;
    QString m_sessionName;
    QList<MailQueueEntry> m_queue;
    MailQueueEntry m_currentEntry;
    SmtpSocket* m_smtpSocket = nullptr;
    SmtpMailSender* m_mailSender = nullptr;
    // The last message on this session failed: the next one starts with RSET.
    bool m_isResetNeeded = false;
};

} // namespace email_kit_impl
