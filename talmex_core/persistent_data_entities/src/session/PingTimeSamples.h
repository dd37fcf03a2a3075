#pragma once

#include "session/PingScore.h"

#include <QList>

// The last round-trip times (milliseconds) that one session reported with its
// pings, oldest first.
class PingTimeSamples {
public:
    static constexpr qsizetype kMaxSampleCount = 64;

    // A sample outside the 16-bit range is clamped to its nearest end.
    void append(int sample);
    void clear() { m_samples.clear(); }
    // The newest min(count, size) samples, oldest first.
    QList<qint16> lastSamples(qint64 count) const;
    PingScore score() const;

    const QList<qint16>& samples() const { return m_samples; }

private:
    QList<qint16> m_samples;
};
