#pragma once

#include <QByteArray>
#include <QString>

// A moment with a length: the date, time and duration of a meeting.
class DateTimeDuration {
public:
    DateTimeDuration() = default;
    DateTimeDuration(qint64 dateTimeUtcMillis, qint64 durationMillis)
        : m_isNull(false)
        , m_dateTimeUtcMillis(dateTimeUtcMillis)
        , m_durationMillis(durationMillis)
    {
    }

    bool isNull() const { return m_isNull; }
    qint64 dateTimeUtcMillis() const { return m_dateTimeUtcMillis; }
    qint64 durationMillis() const { return m_durationMillis; }

    // Empty for the null value, else 16 raw bytes: start, then length, little-endian.
    QByteArray toByteArray() const;
    // Any length but 0 and 16 is logged and gives the null value.
    static DateTimeDuration fromByteArray(const QByteArray& bytes);

    QString toDebugString() const;

    friend bool operator==(const DateTimeDuration&, const DateTimeDuration&) = default;

private:
    bool m_isNull = true;
    qint64 m_dateTimeUtcMillis = 0;
    qint64 m_durationMillis = 0;
};
