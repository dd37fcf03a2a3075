/*
 * Builds a TimeRange and formats it as two UTC timestamps joined by a dash.
 */
#include "misc/TimeRange.h"

#include "misc/FormatUtil.h"

TimeRange::TimeRange(qint64 begin, qint64 end)
    : m_isNull(false)
    , m_begin(begin)
    , m_end(end)
{
}

QString TimeRange::toString() const
{
    const QString format = QStringLiteral("MMM d, yyyy HH:mm:ss");
    return formatUtcMillis(m_begin, format) + QStringLiteral(" - ") + formatUtcMillis(m_end, format);
}
