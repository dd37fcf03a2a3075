#pragma once

#include "email_kit_impl/SmtpLine.h"

#include <QObject>

class QIODevice;

namespace email_kit_impl {

// Cuts the bytes of a device into SMTP reply lines. Lines that do not parse
// (too short, a code that is no number from 200 to 599, a bad separator) are
// dropped silently.
class SmtpLineReader : public QObject {
    Q_OBJECT
public:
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
};

} // namespace email_kit_impl
