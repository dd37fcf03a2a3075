/*
 * Each clock calls the function set on it when there is one, and otherwise reads the system: the
 * wall clock for UTC milliseconds and the steady clock for monotonic milliseconds.
 */
#include "ManagerClocks.h"

#include <QDateTime>

#include <chrono>

qint64 ManagerClocks::utcMillis() const
{
    return m_utcMillis ? m_utcMillis() : QDateTime::currentMSecsSinceEpoch();
}

qint64 ManagerClocks::monotonicMillis() const
{
    if (m_monotonicMillis)
        return m_monotonicMillis();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
