#pragma once

#include <QtGlobal>

#include <functional>

// The two clocks the session managers read, in milliseconds: UTC time since
// the epoch (stamped into records and compared with client times) and a
// monotonic clock for elapsed times (unaffected by setting the wall clock).
// An empty function means the system clock; tests put their own in.
struct ManagerClocks {
    std::function<qint64()> m_utcMillis;
    std::function<qint64()> m_monotonicMillis;

    qint64 utcMillis() const;
    qint64 monotonicMillis() const;
};
