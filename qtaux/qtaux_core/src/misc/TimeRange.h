#pragma once

#include <QString>

// A span of time in UTC milliseconds since the epoch. The default value is
// the null range; begin and end are not checked for order.
class TimeRange {
public:
    TimeRange() = default;
    TimeRange(qint64 begin, qint64 end);

    bool isNull() const { return m_isNull; }
    qint64 begin() const { return m_begin; }
    qint64 end() const { return m_end; }

    // "Jan 5, 2025 14:03:09 - Feb 1, 2025 00:00:00" (UTC).
    QString toString() const;

    bool operator==(const TimeRange&) const = default;

private:
    bool m_isNull = true;
    qint64 m_begin = 0;
    qint64 m_end = 0;
};
