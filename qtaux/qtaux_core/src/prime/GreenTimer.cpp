/*
 * Keeps only a timer's interval and single-shot flag; scheduling, deadlines and queries go to the
 * calling thread's GreenTimerContext, which calls fire when the timer is due.
 */
#include "prime/GreenTimer.h"

#include "prime/GreenTimerContext.h"

GreenTimer::GreenTimer(QObject* parent)
    : QObject(parent)
{
}

void GreenTimer::setInterval(qint64 intervalMillis)
{
    m_intervalMillis = intervalMillis;
}

void GreenTimer::setSingleShot(bool singleShot)
{
    m_isSingleShot = singleShot;
}

bool GreenTimer::isActive() const
{
    // With no context in this thread no timer can be scheduled here, so the answer is false rather
    // than a new context being made.
    const GreenTimerContext* context = GreenTimerContext::existingInstance();
    return context != nullptr && context->isScheduled(const_cast<GreenTimer*>(this));
}

qint64 GreenTimer::remainingTime() const
{
    const GreenTimerContext* context = GreenTimerContext::existingInstance();
    return context != nullptr ? context->remainingMillis(const_cast<GreenTimer*>(this)) : -1;
}

void GreenTimer::start()
{
    GreenTimerContext::instance()->schedule(this, m_intervalMillis);
}

void GreenTimer::start(qint64 intervalMillis)
{
    m_intervalMillis = intervalMillis;
    start();
}

void GreenTimer::stop()
{
    if (GreenTimerContext* context = GreenTimerContext::existingInstance())
        context->unschedule(this);
}

void GreenTimer::fire()
{
    // Rescheduling before emitting lets a slot connected to timeout stop or restart the timer, and
    // that later call then takes the place of this schedule.
    if (!m_isSingleShot)
        GreenTimerContext::instance()->schedule(this, m_intervalMillis);
    Q_EMIT timeout();
}
