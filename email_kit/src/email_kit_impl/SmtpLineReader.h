#pragma once

#include "email_kit_impl/SmtpLine.h"

#include <QObject>

class QIODevice;

namespace email_kit_impl {

// Cuts the bytes of a device into SMTP reply lines. Lines that do not parse
// (too short, a code that is no number from 200 to 599, a bad separator) are
// dropped silently, and so are lines longer than MaxLineLength, which are
// not kept in memory while they arrive.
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

    // A child of the device it reads.
    explicit SmtpLineReader(QIODevice* device);

    // One line without its line end; an invalid SmtpLine when it does not parse.
    static SmtpLine parseLine(const QByteArray& line);

Q_SIGNALS:
    void ready(const email_kit_impl::SmtpLine& line);

private Q_SLOTS:
    void onDeviceReadyRead();

private:
    QIODevice* m_device;
    // The bytes read last were the start of an over-long line: its rest, up
    // to the line end, goes too.
    bool m_isDroppingLine = false;
};

} // namespace email_kit_impl
