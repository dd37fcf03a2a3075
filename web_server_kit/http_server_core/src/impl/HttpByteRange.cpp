/*
 * Parses a single-range Range header with one anchored regular expression.
 */
#include "impl/HttpByteRange.h"

#include <QRegularExpression>

namespace http_server_core_impl {

HttpByteRange HttpByteRange::parse(const QString& rangeHeader)
{
    // Allowing at most 18 digits keeps each number below the qint64 maximum, so toLongLong cannot
    // overflow. A suffix form such as bytes=-500 has no start and fails to match.
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s*=\\s*(\\d{1,18})-(\\d{0,18})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(rangeHeader);
    if (!match.hasMatch())
        return HttpByteRange();
    HttpByteRange range;
    range.m_start = match.captured(1).toLongLong();
    // bytes=500- leaves group 2 empty, so m_end is -1; bytes=0-499 gives 0 and 499.
    range.m_end = match.capturedLength(2) > 0 ? match.captured(2).toLongLong() : -1;
    // bytes=10-5 comes back null.
    if (range.m_end >= 0 && range.m_end < range.m_start)
        return HttpByteRange();
    range.m_isNull = false;
    return range;
}

} // namespace http_server_core_impl
