#include "prime/GreenTimerContext.h"

#include "prime/GreenTimer.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>

namespace {

struct Registry {
    QMutex mutex;
    QHash<QThread*, GreenTimerContext*> contexts;
};

// Never destroyed: contexts may be looked up until the very end of the process.
Registry& registry()
{
    static Registry* instance = new Registry;
    return *instance;
}

void forget(QThread* thread, GreenTimerContext* context)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.contexts.constFind(thread);
    if (it != r.contexts.cend() && it.value() == context)
        r.contexts.erase(it);
}

qint64 monotonicMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<GreenTimerContext::Clock> g_clock{&monotonicMillis};

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

GreenTimerContext::GreenTimerContext()
    : m_tickTimer(new QTimer(this))
{
    m_tickTimer->setInterval(kTickMillis);
    m_tickTimer->setSingleShot(false);
    connect(m_tickTimer, &QTimer::timeout, this, &GreenTimerContext::onTimer);
    m_tickTimer->start();
}

GreenTimerContext* GreenTimerContext::existingInstance()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.contexts.value(QThread::currentThread(), nullptr);
}

GreenTimerContext* GreenTimerContext::instance()
{
    if (GreenTimerContext* context = existingInstance())
        return context;

    QThread* thread = QThread::currentThread();
    auto* context = new GreenTimerContext;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        r.contexts.insert(thread, context);
    }
    QPointer<GreenTimerContext> guard(context);
    // A finished thread runs no more ticks: drop its context in that thread,
    // while its event dispatcher still exists, so the 50 ms timer is released
    // cleanly and the context does not outlive the thread.
    connect(
        thread, &QThread::finished, thread,
        [thread, guard] {
            if (guard) {
                forget(thread, guard);
                delete guard.data();
            }
        },
        Qt::DirectConnection);
    // A QThread object that goes away (for example one that was never
    // finished, or an adopted thread) takes its registry entry with it at
    // once, so a new thread at the same address never sees this context.
    connect(
        thread, &QObject::destroyed, context,
        [thread, guard] {
            if (guard) {
                forget(thread, guard);
                guard->deleteLater();
            }
        },
        Qt::DirectConnection);
    return context;
}

void GreenTimerContext::setClockForTests(Clock clock)
{
    g_clock.store(clock ? clock : &monotonicMillis);
}

qint64 GreenTimerContext::nowMillis()
{
    return g_clock.load()();
}

void GreenTimerContext::schedule(GreenTimer* timer, qint64 intervalMillis)
{
    unschedule(timer);
    const qint64 deadline = saturatingAdd(g_clock.load()(), saturatingAdd(intervalMillis, -kHalfTickMillis));
    m_entries.insert(timer, m_queue.emplace_hint(m_queue.lower_bound(deadline), deadline, timer));
    connect(timer, &QObject::destroyed, this, &GreenTimerContext::onTimerDestroyed);
}

void GreenTimerContext::unschedule(GreenTimer* timer)
{
    removeEntries(timer);
    disconnect(timer, &QObject::destroyed, this, &GreenTimerContext::onTimerDestroyed);
}

bool GreenTimerContext::isScheduled(GreenTimer* timer) const
{
    return m_entries.contains(timer);
}

qint64 GreenTimerContext::remainingMillis(GreenTimer* timer) const
{
    const auto entry = m_entries.constFind(timer);
    if (entry == m_entries.cend())
        return -1;
    // Scheduled half a tick early, so that it fires within half a tick of
    // its time: started again with this, it keeps that time.
    return std::max<qint64>(0, (*entry)->first + kHalfTickMillis - g_clock.load()());
}

void GreenTimerContext::removeTimer(GreenTimer* timer)
{
    removeEntries(timer);
}

void GreenTimerContext::onTimerDestroyed(QObject* object)
{
    removeEntries(object);
}

void GreenTimerContext::removeEntries(const QObject* timer)
{
    const auto entry = m_entries.constFind(timer);
    if (entry == m_entries.cend())
        return;
    m_queue.erase(*entry);
    m_entries.erase(entry);
}

void GreenTimerContext::onTimer()
{
    const qint64 now = g_clock.load()();
    // Collect first, then fire: a timer rescheduled while firing waits for
    // the next tick, and one deleted by an earlier handler is skipped.
    QList<QPointer<GreenTimer>> due;
    for (auto it = m_queue.begin(); it != m_queue.end() && it->first < now;) {
        GreenTimer* timer = it->second;
        m_entries.remove(timer);
        it = m_queue.erase(it);
        disconnect(timer, &QObject::destroyed, this, &GreenTimerContext::onTimerDestroyed);
        due.append(timer);
    }
    for (const QPointer<GreenTimer>& timer : due)
        if (timer)
            timer->fire();
}
