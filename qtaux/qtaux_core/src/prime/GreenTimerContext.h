#pragma once

#include <QHash>
#include <QObject>

#include <map>

class GreenTimer;
class QTimer;

// The per-thread driver of GreenTimers: one queue ordered by deadline, checked
// on one repeating 50 ms Qt timer. Deadlines are on a monotonic clock, so
// setting the wall clock does not stall or rush timers. A context and its
// queue are used only by their own thread; the registry that maps threads to
// contexts is shared and locked.
class GreenTimerContext : public QObject {
public:
    using Clock = qint64 (*)();

    static constexpr int kTickMillis = 50;
    static constexpr int kHalfTickMillis = 25;

    // The calling thread's context, created on first use. It lives until the
    // thread finishes (or its QThread object goes); the main thread's one
    // lives until the process ends.
    static GreenTimerContext* instance();
    // The calling thread's context if it has one; never creates one.
    static GreenTimerContext* existingInstance();

    // Replaces the clock (milliseconds) of every context; nullptr restores
    // the monotonic clock. For tests only.
    static void setClockForTests(Clock clock);
    // The clock the deadlines are measured on (milliseconds), for callers
    // that keep their own deadline and check it when their timer fires.
    static qint64 nowMillis();

    // (Re)schedules the timer for now + intervalMillis - 25 ms.
    void schedule(GreenTimer* timer, qint64 intervalMillis);
    void unschedule(GreenTimer* timer);
    bool isScheduled(GreenTimer* timer) const;
    // Until the timer fires (as scheduled, the half tick included); -1 when
    // it is not scheduled.
    qint64 remainingMillis(GreenTimer* timer) const;
    void removeTimer(GreenTimer* timer);

    // The tick: fires, in queue order, every timer whose deadline is strictly
    // before now. Timers rescheduled while firing wait for the next tick.
    void onTimer();

private:
    GreenTimerContext();
    void onTimerDestroyed(QObject* object);
    void removeEntries(const QObject* timer);

    using Queue = std::multimap<qint64, GreenTimer*>;
    // Deadline to timer; a later insertion stands before equal deadlines.
    Queue m_queue;
    // Each scheduled timer's one entry in the queue, so that rescheduling
    // and removing cost no walk over every timer of the thread (a
    // socket-worker thread holds one per connection).
    QHash<const QObject*, Queue::iterator> m_entries;
    QTimer* m_tickTimer = nullptr;
};
