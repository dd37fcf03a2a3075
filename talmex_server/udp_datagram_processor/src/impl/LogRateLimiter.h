#pragma once

#include <QtGlobal>

namespace udp_datagram_processor_impl {

// Lets one log record through per interval and counts the ones held back,
// for records that any sender on the network can trigger at will.
class LogRateLimiter {
public:
    explicit LogRateLimiter(qint64 intervalMillis) : m_intervalMillis(intervalMillis) {}

    // True when a record may be written at this time (monotonic milliseconds);
    // *suppressedCount then says how many were held back since the last one.
    bool tryAcquire(qint64 nowMillis, qint64* suppressedCount);

private:
    qint64 m_intervalMillis;
    bool m_hasWritten = false;
    qint64 m_lastWrittenMillis = 0;
    qint64 m_suppressedCount = 0;
};

} // namespace udp_datagram_processor_impl
