#include "email_kit_impl/MailText.h"

#include "email_kit/MailMessage.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QUuid>

namespace email_kit_impl {

namespace {

// Every line ends in CR LF: a bare LF or a bare CR becomes CR LF.
QByteArray withCrLfLineEnds(const QByteArray& text)
{
    QByteArray result;
    result.reserve(text.size() + text.size() / 32 + 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\r') {
            result.append("\r\n");
            if (i + 1 < text.size() && text.at(i + 1) == '\n')
                ++i;
        } else if (c == '\n') {
            result.append("\r\n");
        } else {
            result.append(c);
        }
    }
    return result;
}

// RFC 5321 4.5.2: a line starting with a period gets one more, so a body
// line "." cannot end the mail data early.
QByteArray withDotStuffing(const QByteArray& text)
{
    QByteArray result = text;
    result.replace("\r\n.", "\r\n..");
    if (result.startsWith('.'))
        result.prepend('.');
    return result;
}

bool holdsForbiddenAddressCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QLatin1Char('<') || c == QLatin1Char('>'))
            return true;
    }
    return false;
}

bool holdsControlCharacter(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

QString mailAddressField(const MailAddress& address)
{
    return QStringLiteral("%1 <%2>").arg(encodeMimeHeaderWord(address.displayName()), address.address());
}

} // namespace

QString encodeMimeHeaderWord(const QString& text)
{
    return QStringLiteral("=?UTF-8?B?%1?=").arg(QString::fromLatin1(text.toUtf8().toBase64()));
}

QString formatMailDate(const QDateTime& dateTime)
{
    const int offsetSeconds = dateTime.offsetFromUtc();
    const int absoluteMinutes = qAbs(offsetSeconds) / 60;
    return QLocale::c().toString(dateTime, QStringLiteral("ddd, d MMM yyyy hh:mm:ss")) + QLatin1Char(' ')
           + (offsetSeconds >= 0 ? QLatin1Char('+') : QLatin1Char('-'))
           + QStringLiteral("%1").arg((absoluteMinutes / 60) % 24, 2, 10, QLatin1Char('0'))
           + QStringLiteral("%1").arg(absoluteMinutes % 60, 2, 10, QLatin1Char('0'));
}

QByteArray newMimeBoundary()
{
    return QUuid::createUuid().toRfc4122().toHex();
}

QByteArray composeMailData(const MailMessage& message, const QDateTime& date, const QByteArray& boundary)
{
    QStringList recipients;
    for (const MailAddress& recipient : message.recipients())
        recipients.append(mailAddressField(recipient));

    QString text = QStringLiteral("From: %1\r\n").arg(mailAddressField(message.sender()))
                   + QStringLiteral("To: %1\r\n").arg(recipients.join(QStringLiteral(", ")))
                   + QStringLiteral("Date: %1\r\nSubject: %2\r\nMIME-Version: 1.0\r\n")
                         .arg(formatMailDate(date), encodeMimeHeaderWord(message.subject()));

    const QString boundaryText = QString::fromLatin1(boundary);
    const bool isMultipart = !message.attachments().isEmpty();
    if (isMultipart) {
        text += QStringLiteral("Content-Type: multipart/mixed; boundary=%1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
                    .arg(boundaryText)
                + QStringLiteral("--%1\r\nContent-Disposition: inline\r\n").arg(boundaryText);
    }
    const QString contentType = message.contentType() == MailContentType::Html ? QStringLiteral("text/html")
                                                                               : QStringLiteral("text/plain");
    text += QStringLiteral("Content-Type: %1; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
                .arg(contentType)
            + message.body() + QStringLiteral("\r\n");
    for (const MailAttachment& attachment : message.attachments()) {
        if (attachment.isNull())
            continue;
        text += QStringLiteral("--%1\r\nContent-Disposition: attachment; filename=\"%2\"\r\nContent-Type: %3\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n")
                    .arg(boundaryText, encodeMimeHeaderWord(attachment.fileName()), attachment.mimeType())
                + QString::fromLatin1(attachment.data().toBase64()) + QStringLiteral("\r\n");
    }
    if (isMultipart)
        text += QStringLiteral("--%1--\r\n").arg(boundaryText);

    return withDotStuffing(withCrLfLineEnds(text.toUtf8())) + ".\r\n";
}

QString mailMessageRefusal(const MailMessage& message)
{
    if (message.recipients().isEmpty())
        return QStringLiteral("Mail message has no recipients");
    QList<MailAddress> addresses = message.recipients();
    addresses.prepend(message.sender());
    for (const MailAddress& address : addresses) {
        if (holdsForbiddenAddressCharacter(address.address())) {
            QString shown = address.address();
            for (QChar& c : shown) {
                if (c.category() == QChar::Other_Control)
                    c = QLatin1Char('?');
            }
            return QStringLiteral("Mail address contains a forbidden character (CR, LF, '<', '>' or another control "
                                  "character): ")
                   + shown;
        }
    }
    for (const MailAttachment& attachment : message.attachments()) {
        if (!attachment.isNull() && holdsControlCharacter(attachment.mimeType()))
            return QStringLiteral("Attachment MIME type contains a control character");
    }
    return QString();
}

} // namespace email_kit_impl
