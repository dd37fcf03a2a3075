#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One mailbox: the bare address and the name shown with it.
class MailAddress {
public:
    MailAddress() = default;
    MailAddress(const QString& address, const QString& displayName);

    bool isNull() const { return m_isNull; }
    const QString& address() const { return m_address; }
    const QString& displayName() const { return m_displayName; }

    bool operator==(const MailAddress&) const = default;

private:
    bool m_isNull = true;
    QString m_address;
    QString m_displayName;
};

// A file sent with a message. Null unless both the data and the file name
// are non-empty; null attachments are left out of the message text.
class MailAttachment {
public:
    MailAttachment() = default;
    // An empty MIME type becomes "application/octet-stream".
    MailAttachment(const QByteArray& data, const QString& fileName, const QString& mimeType);

    bool isNull() const { return m_isNull; }
    const QString& mimeType() const { return m_mimeType; }
    const QString& fileName() const { return m_fileName; }
    const QByteArray& data() const { return m_data; }

    bool operator==(const MailAttachment&) const = default;

private:
    bool m_isNull = true;
    QString m_mimeType;
    QString m_fileName;
    QByteArray m_data;
};

// The type of a message body: text/plain, or text/html for Html. Any other
// number is sent as text/plain.
enum class MailContentType : qint32 {
    PlainText = 0,
    Html = 1,
};

class MailMessage {
public:
    MailMessage() = default;
    MailMessage(const MailAddress& sender, const QList<MailAddress>& recipients, const QString& subject,
                const QString& body, MailContentType contentType);

    void addAttachment(const MailAttachment& attachment);

    bool isNull() const { return m_isNull; }
    const MailAddress& sender() const { return m_sender; }
    const QList<MailAddress>& recipients() const { return m_recipients; }
    const QString& subject() const { return m_subject; }
    const QString& body() const { return m_body; }
    MailContentType contentType() const { return m_contentType; }
    const QList<MailAttachment>& attachments() const { return m_attachments; }

    bool operator==(const MailMessage&) const = default;

private:
    bool m_isNull = true;
    MailAddress m_sender;
    QList<MailAddress> m_recipients;
    QString m_subject;
    QString m_body;
    MailContentType m_contentType = MailContentType::PlainText;
    QList<MailAttachment> m_attachments;
};

// One message waiting in an SMTP client's queue, with the caller's label.
class MailQueueEntry {
public:
    MailQueueEntry() = default;
    MailQueueEntry(const MailMessage& mailMessage, const QString& mailTag);

    bool isNull() const { return m_isNull; }
    const MailMessage& mailMessage() const { return m_mailMessage; }
    const QString& mailTag() const { return m_mailTag; }

private:
    bool m_isNull = true;
    MailMessage m_mailMessage;
    QString m_mailTag;
};
