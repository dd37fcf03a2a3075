#pragma once

#include "email_kit_impl/SmtpLine.h"

#include <QObject>

class QIODevice;

namespace email_kit_impl {

// Cuts the bytes of a device into SMTP reply lines. Lines that do not parse
// (too short, a code that is no number from 200 to 599, a bad separator) are
// dropped silently, and so are lines longer than MaxLineLength, which are
// not kept in memory while they arrive. A reply over its bounds of lines and
// bytes ends the reading (replyTooLong); the bytes of a line being dropped
// count as they arrive, so a line that never ends ends the reading too. So
// does a reply whose lines carry different codes (replyOfMixedCodes): which
// of them the server meant cannot be told.
class SmtpLineReader : public QObject {
    Q_OBJECT
public:
    // Far above the 512 bytes RFC 5321 allows a reply line.
    static constexpr qint64 MaxLineLength = 8192;
    // The read buffer of the device: room for a line of MaxLineLength with
    // its line end and what follows it.
    static constexpr qint64 kReadBufferSize = 4 * MaxLineLength;
    // How much of a server's text a log record quotes.
    static constexpr qsizetype kQuotedTextLength = 512;
    // One reply's bounds: its lines, those that do not parse included, and
    // their bytes, those of over-long lines dropped unread included. The
    // longest reply of a sound server, EHLO's, has a few dozen short lines.
    static constexpr int kMaxReplyLines = 512;
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;
    // Lines handled in one pass of the event loop; the rest waits for the
    // next pass, so that a flood of lines never holds the thread for long.
    static constexpr int kLinesPerPass = 64;

    // A child of the device it reads.
    explicit SmtpLineReader(QIODevice* device);

    // One line without its line end; an invalid SmtpLine when it does not parse.
    static SmtpLine parseLine(const QByteArray& line);

Q_SIGNALS:
    void ready(const email_kit_impl::SmtpLine& line);
    // The reply being read went beyond kMaxReplyLines or kMaxReplyBytes;
    // nothing more is read.
    void replyTooLong();
    // A line of the reply being read carries another code than the reply's
    // first line; nothing more is read.
    void replyOfMixedCodes(int firstCode, int code);

private Q_SLOTS:
    void onDeviceReadyRead();

private:
    // Counts bytes and lines read into the reply being read; false once the
    // reply is over its bounds.
    bool countIntoReply(qint64 bytes, int lines);

    QIODevice* m_device;
    int m_replyLines = 0;
    qint64 m_replyBytes = 0;
    // The code of the reply's first line while its last is still to come.
    int m_replyCode = 0;
    // A reply over its bounds or of mixed codes: nothing more is read.
    bool m_isReadingStopped = false;
    bool m_isNextPassDue = false;
    // The bytes read last were the start of an over-long line: its rest, up
    // to the line end, goes too.
    bool m_isDroppingLine = false;
};

} // namespace email_kit_impl
