#pragma once

#include <QByteArray>
#include <QString>

class MailMessage;
class QDateTime;

namespace email_kit_impl {

// RFC 2047 encoded word of the UTF-8 bytes: "=?UTF-8?B?...?=", for every text
// (also plain ASCII and empty). A text of more than 45 bytes becomes several
// words of whole characters, at most 75 characters each, joined by CR LF and
// a blank (a folded header line).
QString encodeMimeHeaderWord(const QString& text);

// "Tue, 1 Jul 2025 09:05:03 +0530": C-locale names, the offset of the given
// time from UTC.
QString formatMailDate(const QDateTime& dateTime);

// The boundary of a multipart message: 32 lower-case hex digits of a new
// random UUID.
QByteArray newMimeBoundary();

// The message text as it goes after DATA: the MIME message (headers, body,
// attachments in Base64 lines of 76), with every line ended by CR LF, lines
// starting with a period doubled, and the closing ".\r\n". No line passes
// 998 bytes: the To line is folded, and a body with a longer line goes in
// Base64 instead of 8bit.
QByteArray composeMailData(const MailMessage& message, const QDateTime& date, const QByteArray& boundary);

// Why the message cannot be carried as written, or an empty text: no
// recipient at all, an address
// holding CR, LF, '<', '>' or another control character (it would end the
// command or the header early), or such a character in a MIME type.
QString mailMessageRefusal(const MailMessage& message);

// The first address of the message (sender, then recipients) holding a
// character beyond ASCII, or an empty text. Such an address can go only to a
// server that offers SMTPUTF8 (RFC 6531).
QString firstNonAsciiAddress(const MailMessage& message);

} // namespace email_kit_impl
