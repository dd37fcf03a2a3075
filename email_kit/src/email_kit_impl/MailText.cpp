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

// Mail servers refuse (or break) lines longer than 998 bytes before CR LF
// (RFC 5321 4.5.3.1.6, RFC 5322 2.1.1); Base64 lines stay at 76 (RFC 2045).
constexpr qsizetype kMaxMailLineLength = 998;
constexpr qsizetype kBase64LineLength = 76;
// 45 bytes give 60 Base64 characters: with "=?UTF-8?B?" and "?=" an encoded
// word stays within the 75 characters RFC 2047 allows.
constexpr qsizetype kMaxEncodedWordBytes = 45;

QString base64Lines(const QByteArray& data)
{
    const QByteArray base64 = data.toBase64();
    QString text;
    text.reserve(base64.size() + base64.size() / kBase64LineLength * 2 + 2);
    for (qsizetype i = 0; i < base64.size(); i += kBase64LineLength) {
        if (i > 0)
            text += QStringLiteral("\r\n");
        text += QString::fromLatin1(base64.mid(i, kBase64LineLength));
    }
    return text;
}

bool holdsOverlongLine(const QByteArray& text)
{
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i) == '\n' || text.at(i) == '\r') {
            if (i - lineStart > kMaxMailLineLength)
                return true;
            lineStart = i + 1;
        }
    }
    return false;
}

// The recipients of the To line, joined by ", ", folded onto a new line
// before an entry that would make the line too long for the servers.
QString recipientList(const QList<MailAddress>& recipients)
{
    QString text;
    // In UTF-8 bytes, as the line goes out.
    qsizetype lineLength = 4; // "To: "
    for (const MailAddress& recipient : recipients) {
        const QByteArray field = mailAddressField(recipient).toUtf8();
        // Up to the first line break of the field (a long display name is
        // folded inside it).
        const qsizetype breakIndex = field.indexOf('\r');
        const qsizetype firstLineLength = breakIndex < 0 ? field.size() : breakIndex;
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
            lineLength += 1;
            if (lineLength + 1 + firstLineLength > kMaxMailLineLength) {
                text += QStringLiteral("\r\n");
                lineLength = 0;
            }
            text += QLatin1Char(' ');
            lineLength += 1;
        }
        text += QString::fromUtf8(field);
        const qsizetype lastBreak = field.lastIndexOf('\n');
        lineLength = lastBreak < 0 ? lineLength + field.size() : field.size() - lastBreak - 1;
    }
    return text;
}

} // namespace

QString encodeMimeHeaderWord(const QString& text)
{
    // A long text becomes several encoded words, one per folded line, each of
    // whole UTF-8 characters.
    const QByteArray utf8 = text.toUtf8();
    QStringList words;
    qsizetype start = 0;
    do {
        qsizetype end = qMin(start + kMaxEncodedWordBytes, utf8.size());
        // Never cut a character: step back over continuation bytes.
        while (end < utf8.size() && end > start + 1 && (uchar(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        words.append(QStringLiteral("=?UTF-8?B?%1?=").arg(QString::fromLatin1(utf8.mid(start, end - start).toBase64())));
        start = end;
    } while (start < utf8.size());
    return words.join(QStringLiteral("\r\n "));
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
    QString text = QStringLiteral("From: %1\r\n").arg(mailAddressField(message.sender()))
                   + QStringLiteral("To: %1\r\n").arg(recipientList(message.recipients()))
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
    const QByteArray body = message.body().toUtf8();
    if (holdsOverlongLine(body)) {
        // As 8bit text such a line would be refused by the server; Base64
        // carries the same text in short lines.
        text += QStringLiteral("Content-Type: %1; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n")
                    .arg(contentType)
                + base64Lines(withCrLfLineEnds(body)) + QStringLiteral("\r\n");
    } else {
        text += QStringLiteral("Content-Type: %1; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n")
                    .arg(contentType)
                + message.body() + QStringLiteral("\r\n");
    }
    for (const MailAttachment& attachment : message.attachments()) {
        if (attachment.isNull())
            continue;
        text += QStringLiteral("--%1\r\nContent-Disposition: attachment; filename=\"%2\"\r\nContent-Type: %3\r\n"
                               "Content-Transfer-Encoding: base64\r\n\r\n")
                    .arg(boundaryText, encodeMimeHeaderWord(attachment.fileName()), attachment.mimeType())
                + base64Lines(attachment.data()) + QStringLiteral("\r\n");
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

QString firstNonAsciiAddress(const MailMessage& message)
{
    QList<MailAddress> addresses = message.recipients();
    addresses.prepend(message.sender());
    for (const MailAddress& address : addresses) {
        for (const QChar c : address.address()) {
            if (c.unicode() > 0x7f)
                return address.address();
        }
    }
    return QString();
}

} // namespace email_kit_impl
