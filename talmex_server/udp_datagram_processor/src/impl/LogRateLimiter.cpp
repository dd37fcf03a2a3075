/*
 * Lets a log line through at most once per interval and counts the lines it holds back. The next
 * line that is let through receives that count.
 */
#include "impl/LogRateLimiter.h"

namespace udp_datagram_processor_impl {

bool LogRateLimiter::tryAcquire(qint64 nowMillis, qint64* suppressedCount)
{
    // The first call always passes. Example with an interval of 1000: a call at 0 passes, calls at
    // 500 and 900 are held back, and a call at 1000 passes with a count of 2.
    if (m_hasWritten && nowMillis - m_lastWrittenMillis < m_intervalMillis) {
        ++m_suppressedCount;
        return false;
    }
    m_hasWritten = true;
    m_lastWrittenMillis = nowMillis;
    *suppressedCount = m_suppressedCount;
    m_suppressedCount = 0;
    return true;
}

} // namespace udp_datagram_processor_impl
