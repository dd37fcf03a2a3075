/*
 * Unit tests of the text functions behind the SMTP client, with no network. They check the mail
 * data composed from a message (headers, MIME parts, dot stuffing, CRLF line ends and the 998-byte
 * line limit), MIME encoded words and Date values, the refusal of addresses and MIME types that
 * hold control or angle-bracket characters, the parsing of reply lines, the EHLO domain, and the
 * names and descriptions of client errors. Every input is built in the test with a fixed date and
 * boundary, so most expected outputs are exact bytes.
 */
#include "email_kit/MailMessage.h"
#include "email_kit/SmtpClientError.h"
#include "email_kit_impl/MailText.h"
#include "email_kit_impl/SmtpLineReader.h"
#include "email_kit_impl/SmtpSessionEstablisher.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using email_kit_impl::composeMailData;
using email_kit_impl::encodeMimeHeaderWord;
using email_kit_impl::formatMailDate;

// A fixed boundary of 32 characters makes the multipart output comparable byte for byte;
// newMimeBoundary is checked below to give the same length.
const QByteArray kBoundary("0123456789abcdef0123456789abcdef");

QDateTime fixedMailDate()
{
    // An offset of 5 h 30 min (19800 s), which the Date header shows as +0530.
    return QDateTime(QDate(2025, 7, 1), QTime(9, 5, 3), QTimeZone(5 * 3600 + 1800));
}

MailMessage aliceToBobAndCarol(MailContentType contentType)
{
    // The sender's name and the subject are outside ASCII, the second recipient has an empty
    // display name, and the same HTML-like body is used for both content types.
    return MailMessage(MailAddress(QStringLiteral("alice@example.test"), QStringLiteral("Alice Ä")),
                       {MailAddress(QStringLiteral("bob@example.test"), QStringLiteral("Bob")),
                        MailAddress(QStringLiteral("carol@example.test"), QString())},
                       QStringLiteral("Привет"), QStringLiteral("<b>Hi</b>"), contentType);
}

TEST(MailTextTest, SinglePartMessageText)
{
    const QByteArray text = composeMailData(aliceToBobAndCarol(MailContentType::PlainText), fixedMailDate(), kBoundary);
    // Every display name becomes an encoded word, the empty one included; the header block ends
    // with a blank line, and the text ends with the lone period that closes the mail data.
    EXPECT_EQ(text, QByteArray("From: =?UTF-8?B?QWxpY2Ugw4Q=?= <alice@example.test>\r\n"
                               "To: =?UTF-8?B?Qm9i?= <bob@example.test>, =?UTF-8?B?\?= <carol@example.test>\r\n"
                               "Date: Tue, 1 Jul 2025 09:05:03 +0530\r\n"
                               "Subject: =?UTF-8?B?0J/RgNC40LLQtdGC?=\r\n"
                               "MIME-Version: 1.0\r\n"
                               "Content-Type: text/plain; charset=UTF-8\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n"
                               "\r\n"
                               "<b>Hi</b>\r\n"
                               ".\r\n"));
}

TEST(MailTextTest, MultipartMessageTextSkipsNullAttachments)
{
    MailMessage message = aliceToBobAndCarol(MailContentType::Html);
    // The first attachment has no MIME type, so application/octet-stream is expected for it; the
    // second has empty data and gets no part in the expected tail.
    message.addAttachment(MailAttachment(QByteArray("\x00\x01\x02", 3), QStringLiteral("отчёт.bin"), QString()));
    message.addAttachment(MailAttachment(QByteArray(), QStringLiteral("empty.txt"), QStringLiteral("text/plain")));
    const QByteArray text = composeMailData(message, fixedMailDate(), kBoundary);
    // Only the tail is compared; the address, date and subject headers before it are checked by
    // the single-part test.
    const QByteArray expectedTail =
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=0123456789abcdef0123456789abcdef\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "\r\n"
        "--0123456789abcdef0123456789abcdef\r\n"
        "Content-Disposition: inline\r\n"
        "Content-Type: text/html; charset=UTF-8\r\n"
        "Content-Transfer-Encoding: 8bit\r\n"
        "\r\n"
        "<b>Hi</b>\r\n"
        "--0123456789abcdef0123456789abcdef\r\n"
        "Content-Disposition: attachment; filename=\"=?UTF-8?B?0L7RgtGH0ZHRgi5iaW4=?=\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "AAEC\r\n"
        "--0123456789abcdef0123456789abcdef--\r\n"
        ".\r\n";
    EXPECT_TRUE(text.endsWith(expectedTail)) << text.toStdString();

    // Only a null attachment: still multipart, without an attachment part.
    MailMessage onlyNull = aliceToBobAndCarol(MailContentType::PlainText);
    // A default-constructed attachment is enough to make the message multipart, although it
    // produces no part of its own.
    onlyNull.addAttachment(MailAttachment());
    const QByteArray onlyNullText = composeMailData(onlyNull, fixedMailDate(), kBoundary);
    EXPECT_TRUE(onlyNullText.contains("multipart/mixed"));
    EXPECT_FALSE(onlyNullText.contains("attachment;"));
    EXPECT_TRUE(onlyNullText.endsWith("<b>Hi</b>\r\n--0123456789abcdef0123456789abcdef--\r\n.\r\n"));
    // The length of a generated boundary matches the 32 characters of kBoundary.
    EXPECT_EQ(email_kit_impl::newMimeBoundary().size(), 32);
}

TEST(MailTextTest, BodyLinesAreDotStuffedAndEndInCrLf)
{
    MailMessage message(MailAddress(QStringLiteral("a@example.test"), QString()),
                        {MailAddress(QStringLiteral("b@example.test"), QString())}, QString(),
                        QStringLiteral(".\nline\r\n.x\rend\n."), MailContentType::PlainText);
    const QByteArray text = composeMailData(message, fixedMailDate(), kBoundary);
    // Every line end becomes CRLF, a line starting with a period gets one more ("." becomes "..",
    // ".x" becomes "..x"), and the last line gets a CRLF before the closing period.
    EXPECT_TRUE(text.endsWith("\r\n\r\n..\r\nline\r\n..x\r\nend\r\n..\r\n.\r\n")) << text.toStdString();
}

// Splitting at '\n' leaves each line's '\r' in place, so 998 bytes of text plus the CR give the
// bound of 999.
TEST(MailTextTest, NoLineOfTheTextPasses998Bytes)
{
    // Counted in bytes: addresses and bodies outside ASCII take two or more.
    QList<MailAddress> recipients;
    // Each local part holds 60 two-byte characters, 120 bytes, so the 20 recipients together are
    // far beyond one line of To.
    for (int i = 0; i < 20; ++i)
        recipients.append(MailAddress(QString(60, QChar(0x0416)) + QStringLiteral("%1@example.test").arg(i), QString()));
    // The sender name is 800 bytes, the subject 400 three-byte characters (1200 bytes), and the
    // body 600 two-byte characters on one line (1200 bytes).
    MailMessage message(MailAddress(QStringLiteral("a@example.test"), QString(400, QChar(0x0416))), recipients,
                        QString(400, QChar(0x20AC)), QString(600, QChar(0x0416)), MailContentType::PlainText);
    message.addAttachment(MailAttachment(QByteArray(2000, 'a'), QString(400, QChar(0x0416)), QString()));
    const QByteArray text = composeMailData(message, fixedMailDate(), kBoundary);
    for (const QByteArray& line : text.split('\n'))
        EXPECT_LE(line.size(), 999) << line.left(60).toStdString();
    // The body with its 1,200-byte line goes in Base64; the last recipient is
    // on a folded To line.
    EXPECT_TRUE(text.contains("Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n"));
    // A folded To line starts with a space after CRLF; each recipient's empty display name gives
    // the same empty encoded word.
    EXPECT_TRUE(text.contains(",\r\n =?UTF-8?B?\?= <"));
}

TEST(MailTextTest, EncodedWordsAndDates)
{
    // Even an empty text is wrapped as an encoded word.
    EXPECT_EQ(encodeMimeHeaderWord(QString()), QStringLiteral("=?UTF-8?B?\?="));
    EXPECT_EQ(encodeMimeHeaderWord(QStringLiteral("abc")), QStringLiteral("=?UTF-8?B?YWJj?="));

    // Up to 45 UTF-8 bytes make one word; a longer text is cut into words of
    // at most 75 characters on folded lines, never inside a character.
    const QString fortyFive(45, QLatin1Char('a'));
    EXPECT_EQ(encodeMimeHeaderWord(fortyFive), QStringLiteral("=?UTF-8?B?%1?=").arg(QString::fromLatin1(fortyFive.toLatin1().toBase64())));
    // One ASCII byte and 30 two-byte characters make 61 bytes, above 45, so two words are
    // expected.
    const QString mixed = QStringLiteral("a") + QString(30, QChar(0x0416));
    const QStringList words = encodeMimeHeaderWord(mixed).split(QStringLiteral("\r\n "));
    ASSERT_EQ(words.size(), 2);
    QByteArray joined;
    for (const QString& word : words) {
        EXPECT_LE(word.size(), 75);
        ASSERT_TRUE(word.startsWith(QStringLiteral("=?UTF-8?B?")) && word.endsWith(QStringLiteral("?=")));
        // mid(10, size - 12) strips the 10-character prefix and the 2-character suffix, leaving
        // the Base64 text.
        const QByteArray bytes = QByteArray::fromBase64(word.mid(10, word.size() - 12).toLatin1());
        // Bytes that are not whole UTF-8 characters change in a round trip through QString, so a
        // difference means a word ended inside a character.
        EXPECT_TRUE(QString::fromUtf8(bytes).toUtf8() == bytes) << "a character was cut";
        joined += bytes;
    }
    EXPECT_EQ(QString::fromUtf8(joined), mixed);

    struct DateCase {
        int offsetSeconds;
        const char* expected;
    };
    // A negative offset takes a minus sign and keeps its minutes: -(9 h 30 min) gives -0930, and
    // zero gives +0000.
    const DateCase cases[] = {
        {5 * 3600 + 1800, "Sun, 5 Jan 2025 23:07:09 +0530"},
        {-3 * 3600, "Sun, 5 Jan 2025 23:07:09 -0300"},
        {0, "Sun, 5 Jan 2025 23:07:09 +0000"},
        {-(9 * 3600 + 30 * 60), "Sun, 5 Jan 2025 23:07:09 -0930"},
    };
    for (const DateCase& c : cases) {
        const QDateTime dateTime(QDate(2025, 1, 5), QTime(23, 7, 9), QTimeZone(c.offsetSeconds));
        EXPECT_EQ(formatMailDate(dateTime), QString::fromLatin1(c.expected)) << c.offsetSeconds;
    }
}

TEST(MailTextTest, RefusedAddresses)
{
    struct RefusalCase {
        QString address;
        bool refused;
    };
    // CR, LF, tab, DEL, the C1 control 0x85 and either angle bracket each make an address refused,
    // as sender and as recipient alike.
    const RefusalCase cases[] = {
        {QStringLiteral("bob@example.test"), false},
        {QStringLiteral("bob@example.test\r\nDATA"), true},
        {QStringLiteral("bob@example.test\n"), true},
        {QStringLiteral("bob>@example.test"), true},
        {QStringLiteral("<bob@example.test"), true},
        {QStringLiteral("bob\t@example.test"), true},
        {QStringLiteral("bob") + QChar(0x7f) + QStringLiteral("@example.test"), true},
        {QStringLiteral("bob") + QChar(0x85) + QStringLiteral("@example.test"), true},
    };
    for (const RefusalCase& c : cases) {
        const MailMessage asRecipient(MailAddress(QStringLiteral("a@example.test"), QString()),
                                      {MailAddress(c.address, QString())}, QString(), QString(),
                                      MailContentType::PlainText);
        const MailMessage asSender(MailAddress(c.address, QString()),
                                   {MailAddress(QStringLiteral("a@example.test"), QString())}, QString(), QString(),
                                   MailContentType::PlainText);
        // A non-empty result from mailMessageRefusal means the message is refused.
        EXPECT_EQ(!email_kit_impl::mailMessageRefusal(asRecipient).isEmpty(), c.refused) << c.address.toStdString();
        EXPECT_EQ(!email_kit_impl::mailMessageRefusal(asSender).isEmpty(), c.refused) << c.address.toStdString();
    }
    MailMessage injectedMimeType(MailAddress(QStringLiteral("a@example.test"), QString()),
                                 {MailAddress(QStringLiteral("b@example.test"), QString())}, QString(), QString(),
                                 MailContentType::PlainText);
    // A MIME type holding CRLF would add a header line of its own to the attachment part, so the
    // message must be refused.
    injectedMimeType.addAttachment(MailAttachment("x", QStringLiteral("x"), QStringLiteral("text/plain\r\nX-A: b")));
    EXPECT_FALSE(email_kit_impl::mailMessageRefusal(injectedMimeType).isEmpty());
}

TEST(MailTextTest, ReplyLineParsing)
{
    struct LineCase {
        QByteArray line;
        bool isValid;
        bool isLast;
        int code;
        QString firstWord;
        QString restOfLine;
    };
    // Valid lines start with three digits and, when more follows, a space or a hyphen; a hyphen
    // marks a line that is not the last and needs text after it, so "250-" fails. 199 and 600 lie
    // outside the accepted codes. firstWord is the first word after the separator, and restOfLine
    // the text after that word.
    const LineCase cases[] = {
        {"220 smtp.test ESMTP ready", true, true, 220, QStringLiteral("smtp.test"), QStringLiteral("ESMTP ready")},
        {"250-AUTH LOGIN PLAIN", true, false, 250, QStringLiteral("AUTH"), QStringLiteral("LOGIN PLAIN")},
        {"250-STARTTLS", true, false, 250, QStringLiteral("STARTTLS"), QString()},
        {"250", true, true, 250, QString(), QString()},
        {"334 VXNlcm5hbWU6", true, true, 334, QStringLiteral("VXNlcm5hbWU6"), QString()},
        {"250-", false, false, 0, QString(), QString()},
        {"25", false, false, 0, QString(), QString()},
        {"199 too low", false, false, 0, QString(), QString()},
        {"600 too high", false, false, 0, QString(), QString()},
        {"2x0 nan", false, false, 0, QString(), QString()},
        {"250*bad separator", false, false, 0, QString(), QString()},
    };
    for (const LineCase& c : cases) {
        const email_kit_impl::SmtpLine line = email_kit_impl::SmtpLineReader::parseLine(c.line);
        EXPECT_EQ(line.isValid(), c.isValid) << c.line.toStdString();
        if (!c.isValid)
            continue;
        EXPECT_EQ(line.isLast(), c.isLast) << c.line.toStdString();
        EXPECT_EQ(line.code(), c.code) << c.line.toStdString();
        EXPECT_EQ(line.firstWord(), c.firstWord) << c.line.toStdString();
        EXPECT_EQ(line.restOfLine(), c.restOfLine) << c.line.toStdString();
    }
}

TEST(MailTextTest, EhloNamesTheHostOrAnAddressLiteral)
{
    using email_kit_impl::SmtpSessionEstablisher;
    // A valid host name is used as given; otherwise the address goes in brackets.
    EXPECT_EQ(SmtpSessionEstablisher::ehloDomain(QStringLiteral("mail-relay.corp.test"), QHostAddress()),
              QStringLiteral("mail-relay.corp.test"));
    EXPECT_EQ(SmtpSessionEstablisher::ehloDomain(QStringLiteral("bad host_name"), QHostAddress(QStringLiteral("10.1.2.3"))),
              QStringLiteral("[10.1.2.3]"));
    // An IPv4-mapped IPv6 address is written as plain IPv4, while other IPv6 addresses take the
    // "IPv6:" prefix.
    EXPECT_EQ(SmtpSessionEstablisher::ehloDomain(QString(), QHostAddress(QStringLiteral("::ffff:10.1.2.3"))),
              QStringLiteral("[10.1.2.3]"));
    EXPECT_EQ(SmtpSessionEstablisher::ehloDomain(QString(), QHostAddress(QStringLiteral("2001:db8::1"))),
              QStringLiteral("[IPv6:2001:db8::1]"));
}

TEST(MailTextTest, ClientErrorNamesAndDescriptions)
{
    // Each named value has a name equal to its enum name and a description; NoError's description
    // is empty.
    EXPECT_EQ(SmtpClientError(SmtpClientError::AuthError).name(), QStringLiteral("AuthError"));
    EXPECT_EQ(SmtpClientError(SmtpClientError::ConnectionError).description(),
              QStringLiteral("Connection to SMTP server failed"));
    EXPECT_EQ(SmtpClientError(SmtpClientError::NoError).description(), QString());
    // A value outside the enum gets a name and a description that both carry its number.
    EXPECT_EQ(SmtpClientError::fromInt(9).name(), QStringLiteral("Unknown(9)"));
    EXPECT_EQ(SmtpClientError::fromInt(9).description(), QStringLiteral("Unhandled case: 9"));
}

} // namespace
