/*
 * Constructs the mail value types. Default-constructed objects are null. Each constructor here
 * yields a non-null object, except an attachment lacking data or a file name. addAttachment
 * appends unchecked, so null attachments stay in the list.
 */
#include "email_kit/MailMessage.h"

MailAddress::MailAddress(const QString& address, const QString& displayName)
    : m_isNull(false), m_address(address), m_displayName(displayName)
{
}

// Null when either the data or the file name is empty, whatever the MIME type.
MailAttachment::MailAttachment(const QByteArray& data, const QString& fileName, const QString& mimeType)
    : m_isNull(data.isEmpty() || fileName.isEmpty()),
      m_mimeType(mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : mimeType),
      m_fileName(fileName),
      m_data(data)
{
}

MailMessage::MailMessage(const MailAddress& sender, const QList<MailAddress>& recipients, const QString& subject,
                         const QString& body, MailContentType contentType)
    : m_isNull(false),
      m_sender(sender),
      m_recipients(recipients),
      m_subject(subject),
      m_body(body),
      m_contentType(contentType)
{
}

void MailMessage::addAttachment(const MailAttachment& attachment)
{
    m_attachments.append(attachment);
}

MailQueueEntry::MailQueueEntry(const MailMessage& mailMessage, const QString& mailTag)
    : m_isNull(false), m_mailMessage(mailMessage), m_mailTag(mailTag)
{
}
