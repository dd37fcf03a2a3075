#pragma once

#include <QObject>

// A timer without an operating-system timer of its own: every GreenTimer of a
// thread is driven by that thread's GreenTimerContext, which checks its queue
// on one 50 ms tick. A timer fires between 25 ms before and 25 ms after its
// interval has passed. Start, stop, query and delete a timer in the thread
// that drives it; it fires in the thread that started it.
class GreenTimer : public QObject {
    Q_OBJECT
public:
    explicit GreenTimer(QObject* parent = nullptr);

    // Stores the interval only: a scheduled timer keeps its deadline.
    void setInterval(qint64 intervalMillis);
    qint64 interval() const { return m_intervalMillis; }
    void setSingleShot(bool singleShot);
    bool isSingleShot() const { return m_isSingleShot; }

    // True while scheduled in the calling thread's context.
    bool isActive() const;
    // Milliseconds until it is due in the calling thread's context (0 when
    // overdue), -1 when not scheduled there.
    qint64 remainingTime() const;

public Q_SLOTS:
    // Schedules (or reschedules from now) in the calling thread's context.
    void start();
    void start(qint64 intervalMillis);
    void stop();

Q_SIGNALS:
    void timeout();

private:
    friend class GreenTimerContext;
    // Called by the context when due: a repeating timer first schedules its
    // next deadline, then timeout is emitted.
    void fire();

    qint64 m_intervalMillis = 0;
    bool m_isSingleShot = false;
};
