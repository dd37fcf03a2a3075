/*
 * Keeps a session's unsent mail in a file between runs, as one ArgList byte form, and turns it
 * back into a queue. write() serializes each entry's message through mailMessageArgs and stores
 * the bytes with QSaveFile. read() loads the file, parses it through fromByteArray and
 * readMailMessage, and deletes the file only after a full parse. The reading side must ask for
 * each field at the index where the writing side appended it. Tags are never stored, so restored
 * entries carry empty ones.
 */
#include "email_kit_impl/SmtpBackup.h"

#include "serialization/ArgList.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace email_kit_impl::SmtpBackup {

namespace {

// Two strings, the address first and then the display name, which is the order readMailAddress
// reads them back in.
ArgList mailAddressArgs(const MailAddress& address)
{
    ArgList args;
    args.append(address.address());
    args.append(address.displayName());
    return args;
}

// A missing or non-string field gives false and leaves *address as it was.
bool readMailAddress(const ArgList& args, MailAddress* address)
{
    QString text;
    QString displayName;
    if (!args.getString(0, &text) || !args.getString(1, &displayName))
        return false;
    *address = MailAddress(text, displayName);
    return true;
}

// Each field sits at a fixed index: 0 sender address, 1 sender display name, 2 the list of
// recipient pairs, 3 subject, 4 body, 5 content type, 6 the list of attachments, each as mime
// type, file name and data. readMailMessage reads them by these indices, so any change here needs
// the same change there.
ArgList mailMessageArgs(const MailMessage& message)
{
    ArgList recipients;
    for (const MailAddress& recipient : message.recipients())
        recipients.append(mailAddressArgs(recipient));
    ArgList attachments;
    for (const MailAttachment& attachment : message.attachments()) {
        ArgList attachmentArgs;
        attachmentArgs.append(attachment.mimeType());
        attachmentArgs.append(attachment.fileName());
        attachmentArgs.append(attachment.data());
        attachments.append(attachmentArgs);
    }
    ArgList args;
    args.append(message.sender().address());
    args.append(message.sender().displayName());
    args.append(recipients);
    args.append(message.subject());
    args.append(message.body());
    // The content type is stored as one signed byte and read back through the same qint32 cast
    // into MailContentType.
    args.append(qint8(qint32(message.contentType())));
    args.append(attachments);
    return args;
}

bool readMailMessage(const ArgList& args, MailMessage* message)
{
    QString senderAddress;
    QString senderDisplayName;
    ArgList recipientsArgs;
    QString subject;
    QString body;
    qint8 contentType = 0;
    ArgList attachmentsArgs;
    // A missing field or one of another type fails the whole message. The output is assigned only
    // at the end, so a failed read leaves *message untouched.
    if (!args.getString(0, &senderAddress) || !args.getString(1, &senderDisplayName)
        || !args.getArgList(2, &recipientsArgs) || !args.getString(3, &subject) || !args.getString(4, &body)
        || !args.getInt8(5, &contentType) || !args.getArgList(6, &attachmentsArgs))
        return false;

    QList<MailAddress> recipients;
    for (qint64 i = 0; i < recipientsArgs.size(); ++i) {
        ArgList recipientArgs;
        MailAddress recipient;
        if (!recipientsArgs.getArgList(i, &recipientArgs) || !readMailAddress(recipientArgs, &recipient))
            return false;
        recipients.append(recipient);
    }
    MailMessage result(MailAddress(senderAddress, senderDisplayName), recipients, subject, body,
                       static_cast<MailContentType>(qint32(contentType)));
    for (qint64 i = 0; i < attachmentsArgs.size(); ++i) {
        ArgList attachmentArgs;
        QString mimeType;
        QString fileName;
        QByteArray data;
        if (!attachmentsArgs.getArgList(i, &attachmentArgs) || !attachmentArgs.getString(0, &mimeType)
            || !attachmentArgs.getString(1, &fileName) || !attachmentArgs.getByteArray(2, &data))
            return false;
        // MailAttachment takes data, file name and mime type in this order, which is not the order
        // in which they are stored.
        result.addAttachment(MailAttachment(data, fileName, mimeType));
    }
    *message = result;
    return true;
}

} // namespace

QString filePath(const QString& sessionName)
{
    return sessionName + QStringLiteral(".mail.backup");
}

QByteArray toByteArray(const QList<MailQueueEntry>& queue)
{
    ArgList args;
    for (const MailQueueEntry& entry : queue)
        args.append(mailMessageArgs(entry.mailMessage()));
    return args.toByteArray();
}

bool fromByteArray(const QByteArray& bytes, QList<MailQueueEntry>* queue)
{
    ArgList args;
    if (!ArgList::fromByteArray(bytes, &args))
        return false;
    QList<MailQueueEntry> result;
    for (qint64 i = 0; i < args.size(); ++i) {
        ArgList messageArgs;
        MailMessage message;
        if (!args.getArgList(i, &messageArgs) || !readMailMessage(messageArgs, &message))
            return false;
        // The tag is not part of the file, so each restored entry gets an empty one.
        result.append(MailQueueEntry(message, QString()));
    }
    *queue = result;
    return true;
}

void write(const QString& sessionName, const QList<MailQueueEntry>& queue)
{
    if (queue.isEmpty() || sessionName.isEmpty())
        return;
    const QString path = filePath(sessionName);
    // Written beside the file and renamed over it only when complete: a
    // process that dies or a disk that fills up midway leaves no cut-off file
    // (which would never parse) in its place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCritical().noquote() << "Failed to create SMTP backup file: " << path;
        return;
    }
    const QByteArray bytes = toByteArray(queue);
    qInfo().noquote().nospace() << "Backupping " << queue.size() << " messages for session: " << sessionName;
    // A short write skips commit(). The QSaveFile then discards its temporary file when it goes
    // out of scope, and any earlier file at the path stays as it was.
    if (file.write(bytes) != bytes.size() || !file.commit())
        qCritical().noquote() << "Failed to write SMTP backup file: " << path << file.errorString();
}

QList<MailQueueEntry> read(const QString& sessionName)
{
    if (sessionName.isEmpty())
        return {};
    const QString path = filePath(sessionName);
    if (!QFile::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Failed to open SMTP backup file: " << path;
        return {};
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QList<MailQueueEntry> queue;
    if (!fromByteArray(bytes, &queue)) {
        // Never the bytes themselves: mail bodies hold verification codes.
        qCritical().noquote().nospace() << "Failed to parse serialized SMTP backup: " << path << " (" << bytes.size()
                                        << " bytes)";
        return {};
    }
    // The messages are handed back only once the file is gone. If they were returned while the
    // file stayed, the next start would restore the same messages again and send them twice.
    if (!QFile::remove(path)) {
        qCritical().noquote() << "Failed to remove SMTP backup: " << path;
        return {};
    }
    qInfo().noquote().nospace() << "Restored " << queue.size() << " messages from previous session: " << sessionName;
    return queue;
}

} // namespace email_kit_impl::SmtpBackup
