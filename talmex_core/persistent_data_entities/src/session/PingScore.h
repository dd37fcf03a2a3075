#pragma once

#include <QString>

// The mean round-trip time of a session's pings and the mean change between
// consecutive ones.
class PingScore {
public:
    PingScore() = default;
    PingScore(qint16 latencyInMillis, qint16 jitterInMillis)
        : m_latencyInMillis(latencyInMillis), m_jitterInMillis(jitterInMillis)
    {
    }

    qint16 latencyInMillis() const { return m_latencyInMillis; }
    qint16 jitterInMillis() const { return m_jitterInMillis; }

    QString toString() const;

    friend bool operator==(const PingScore& a, const PingScore& b)
    {
        return a.m_latencyInMillis == b.m_latencyInMillis && a.m_jitterInMillis == b.m_jitterInMillis;
    }

private:
    qint16 m_latencyInMillis = 0;
    qint16 m_jitterInMillis = 0;
};
