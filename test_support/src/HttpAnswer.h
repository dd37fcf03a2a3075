#pragma once

#include <QByteArray>

namespace test_support {

// Whether the bytes hold a whole HTTP answer: its head and the body its
// Content-Length declares.
inline bool isWholeHttpAnswer(const QByteArray& answer)
{
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    const QByteArray head = answer.left(headEnd).toLower();
    const qsizetype field = head.indexOf("\r\ncontent-length:");
    if (field < 0)
        return false;
    const qsizetype valueStart = field + qsizetype(sizeof "\r\ncontent-length:") - 1;
    const qsizetype valueEnd = head.indexOf("\r\n", valueStart);
    bool ok = false;
    const qint64 length = head.mid(valueStart, valueEnd < 0 ? -1 : valueEnd - valueStart).trimmed().toLongLong(&ok);
    return ok && answer.size() - headEnd - 4 >= length;
}

} // namespace test_support
