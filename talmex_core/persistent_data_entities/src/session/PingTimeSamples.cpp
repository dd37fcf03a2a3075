/*
 * Keeps a bounded window of ping round-trip samples and reduces it to a PingScore. append clamps
 * each sample into 16 bits and drops the oldest beyond kMaxSampleCount. score averages the samples
 * and the absolute steps between neighbours.
 */
#include "session/PingTimeSamples.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {
// Clamps in 64 bits before narrowing, so for example 40000 becomes 32767 instead of wrapping to a
// negative value.
qint16 clampToInt16(qint64 value)
{
    return static_cast<qint16>(
        std::clamp<qint64>(value, std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()));
}
} // namespace

void PingTimeSamples::append(int sample)
{
    m_samples.append(clampToInt16(sample));
    // Keeps at most 64 samples: the 65th append removes index 0, so the window slides forward.
    if (m_samples.size() > kMaxSampleCount)
        m_samples.remove(0, m_samples.size() - kMaxSampleCount);
}

QList<qint16> PingTimeSamples::lastSamples(qint64 count) const
{
    if (count <= 0)
        return {};
    // Caps the count at the number held, so asking for 100 of 10 samples gives all 10.
    const qsizetype n = qMin<qint64>(count, m_samples.size());
    return m_samples.mid(m_samples.size() - n);
}

PingScore PingTimeSamples::score() const
{
    const qsizetype n = m_samples.size();
    if (n == 0)
        return PingScore(0, 0);
    // A 32-bit sum cannot overflow here: at most 64 × 32767 is about 2.1 million.
    qint32 sum = 0;
    for (qint16 sample : m_samples)
        sum += sample;
    qint32 jitterSum = 0;
    // Mean absolute difference of neighbours. For example, samples 10, 30, 20 give a sum of 60 and
    // a latency of 20, and steps 20 and 10 give a jitter of 15. Both divisions truncate toward
    // zero.
    for (qsizetype i = 1; i < n; ++i)
        jitterSum += std::abs(qint32(m_samples.at(i)) - qint32(m_samples.at(i - 1)));
    const qint32 latency = sum / qint32(n);
    // One sample has no neighbour, so its jitter is 0; this also avoids dividing by zero.
    const qint32 jitter = n >= 2 ? jitterSum / qint32(n - 1) : 0;
    // Alternating extremes make the mean step exceed 16 bits: clamp it.
    return PingScore(clampToInt16(latency), clampToInt16(jitter));
}
