#include "email_kit_impl/SmtpLineReader.h"

#include <QIODevice>
#include <QTimer>

namespace email_kit_impl {

SmtpLineReader::SmtpLineReader(QIODevice* device) : QObject(device), m_device(device)
{
    connect(device, &QIODevice::readyRead, this, &SmtpLineReader::onDeviceReadyRead);
}

SmtpLine SmtpLineReader::parseLine(const QByteArray& line)
{
    if (line.size() < 3)
        return {};
    bool isNumber = false;
    const int code = line.left(3).toInt(&isNumber);
    if (!isNumber || code < 200 || code > 599)
        return {};
    if (line.size() == 3)
        return SmtpLine(true, code, QString(), QString());

    const char separator = line.at(3);
    qsizetype wordEnd = 4;
    while (wordEnd < line.size() && !QChar::isSpace(uchar(line.at(wordEnd))))
        ++wordEnd;
    const QString firstWord = QString::fromLatin1(line.mid(4, wordEnd - 4));
    if (separator != ' ' && (separator != '-' || firstWord.isEmpty()))
        return {};
    const QString restOfLine = wordEnd + 1 < line.size() ? QString::fromLatin1(line.mid(wordEnd + 1)) : QString();
    return SmtpLine(separator == ' ', code, firstWord, restOfLine);
}

bool SmtpLineReader::countIntoReply(qint64 bytes, int lines)
{
    m_replyBytes += bytes;
    m_replyLines += lines;
    if (m_replyBytes <= kMaxReplyBytes && m_replyLines <= kMaxReplyLines)
        return true;
    m_isReadingStopped = true;
    Q_EMIT replyTooLong();
    return false;
}

void SmtpLineReader::onDeviceReadyRead()
{
    if (m_isReadingStopped)
        return;
    for (int linesRead = 0;; ++linesRead) {
        if (!m_device->canReadLine()) {
            // A server that never ends its line would fill the memory. What
            // is dropped unread is not held, but counts into the reply: a
            // line that never ends is a reply over its bounds.
            if (m_device->bytesAvailable() > MaxLineLength) {
                const qint64 dropped = m_device->skip(m_device->bytesAvailable());
                m_isDroppingLine = true;
                countIntoReply(qMax(dropped, qint64(0)), 0);
            }
            return;
        }
        if (linesRead == kLinesPerPass) {
            // The lines already buffered bring no new readyRead: the next
            // pass is asked for here.
            if (!m_isNextPassDue) {
                m_isNextPassDue = true;
                QTimer::singleShot(0, this, [this] {
                    m_isNextPassDue = false;
                    onDeviceReadyRead();
                });
            }
            return;
        }
        QByteArray line = m_device->readLine();
        if (!countIntoReply(line.size(), 1))
            return;
        if (m_isDroppingLine || line.size() > MaxLineLength + 2) {
            m_isDroppingLine = false;
            continue;
        }
        // Lines end in CR LF; a bare LF from a sloppy server ends one too.
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        const SmtpLine smtpLine = parseLine(line);
        if (!smtpLine.isValid())
            continue;
        if (m_replyCode != 0 && smtpLine.code() != m_replyCode) {
            m_isReadingStopped = true;
            Q_EMIT replyOfMixedCodes(m_replyCode, smtpLine.code());
            return;
        }
        m_replyCode = smtpLine.isLast() ? 0 : smtpLine.code();
        if (smtpLine.isLast()) {
            m_replyLines = 0;
            m_replyBytes = 0;
        }
        Q_EMIT ready(smtpLine);
        // The line may have ended the connection, and this reader with it.
        if (!m_device->isOpen())
            return;
    }
}

} // namespace email_kit_impl
