/*
 * Measures event-loop delays: a repeating precise timer calls onService every 100 ms, which
 * compares the time since the previous tick with that interval.
 */
#include "prime/EventLoopFreezeLogger.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

namespace {
constexpr qint64 kTickMillis = 100;
constexpr qint64 kReportedFreezeMillis = 100;
} // namespace

EventLoopFreezeLogger::EventLoopFreezeLogger(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    m_sinceLastTick.start();
    m_timer->setInterval(int(kTickMillis));
    m_timer->setSingleShot(false);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &EventLoopFreezeLogger::onService);
    m_timer->start();
}

void EventLoopFreezeLogger::onService()
{
    // restart returns the elapsed time and resets the clock: a tick 250 ms after the last is a 150
    // ms freeze and is logged, one after 180 ms is not.
    const qint64 freeze = m_sinceLastTick.restart() - kTickMillis;
    if (freeze > kReportedFreezeMillis)
        qWarning() << "Freeze for" << freeze << "millis in" << QThread::currentThread()->objectName();
}
