/*
 * Checks GreenTimer, whose timers fire from a per-thread GreenTimerContext rather than each owning
 * its own timer. The fixture swaps the context's clock for a fake one and calls onTimer by hand,
 * so deadlines, ordering, stopping and deletion during a tick are checked on exact numbers. The
 * later tests run real event loops to show that timers fire on their own, in their owner's thread,
 * and that contexts can be created from many threads at once. Read together, the assertions imply
 * a deadline of start time plus interval minus 25 ms, fired at the first tick strictly after it.
 */
#include "prime/GreenTimer.h"
#include "prime/GreenTimerContext.h"

#include "TestUtil.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Fake milliseconds returned by the test clock. It is set before each tick so the context sees
// that time.
std::atomic<qint64> g_fakeNow{0};

// Drives the calling thread's context by hand on a fake clock, without
// running the event loop, so the tick rules are checked exactly.
class GreenTimerTickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakeNow = 100000;
        // The context is fetched after the clock is installed, so its timers measure from the fake
        // time 100000.
        GreenTimerContext::setClockForTests([] { return g_fakeNow.load(); });
        m_context = GreenTimerContext::instance();
    }
    // Passes nullptr so the fake clock installed in SetUp does not reach the real-time tests
    // below.
    void TearDown() override { GreenTimerContext::setClockForTests(nullptr); }

    // Moves the fake clock, then runs one tick of the calling thread's context as its own timer
    // would.
    void tickAt(qint64 now)
    {
        g_fakeNow = now;
        m_context->onTimer();
    }

    GreenTimerContext* m_context = nullptr;
};

} // namespace

TEST_F(GreenTimerTickTest, SingleShotFiresAtFirstTickStrictlyAfterDeadline)
{
    GreenTimer timer;
    timer.setSingleShot(true);
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(1000);
    EXPECT_TRUE(timer.isActive());
    // Started at 100000 with 1000 ms, the deadline is 100975. A tick at exactly that time is not
    // after it, but one a millisecond later is.
    tickAt(100975);
    EXPECT_EQ(fired, 0);
    tickAt(100976);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer.isActive());
    tickAt(200000);
    EXPECT_EQ(fired, 1);
}

TEST_F(GreenTimerTickTest, EqualDeadlinesFireInOneTickLastStartedFirst)
{
    GreenTimer first;
    GreenTimer second;
    QStringList order;
    QObject::connect(&first, &GreenTimer::timeout, [&] { order << "first"; });
    QObject::connect(&second, &GreenTimer::timeout, [&] { order << "second"; });
    first.start(100);
    second.start(100);
    // Both deadlines are 100075, and the second timer started fires first.
    tickAt(100076);
    EXPECT_EQ(order, QStringList({"second", "first"}));
}

TEST_F(GreenTimerTickTest, RepeatingTimersFireAtMostOncePerTickOnWholeTicks)
{
    GreenTimer zero;
    GreenTimer hundred;
    int zeroFired = 0;
    QList<qint64> hundredFiredAt;
    QObject::connect(&zero, &GreenTimer::timeout, [&] { ++zeroFired; });
    QObject::connect(&hundred, &GreenTimer::timeout, [&] { hundredFiredAt << g_fakeNow.load(); });
    zero.start(0);
    hundred.start(100);
    // Ticks fall at 100050, 100100 … 100300, six in all, so the zero-interval timer fires six
    // times. The 100 ms timer first fires at 100100. Its next deadline, 100175, is passed at
    // 100200 rather than 100150, so it keeps a whole-tick rhythm.
    for (qint64 t = 100050; t <= 100300; t += 50)
        tickAt(t);
    EXPECT_EQ(zeroFired, 6);
    EXPECT_EQ(hundredFiredAt, QList<qint64>({100100, 100200, 100300}));
    // A second tick at the same time still fires the zero timer, whose deadline lies 25 ms in the
    // past, but not the 100 ms one, whose deadline is 100375.
    tickAt(100300);
    EXPECT_EQ(zeroFired, 7);
    EXPECT_TRUE(zero.isActive());
}

TEST_F(GreenTimerTickTest, RestartMovesDeadlineAndSetIntervalDoesNot)
{
    GreenTimer timer;
    timer.setSingleShot(true);
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(100);
    g_fakeNow = 100050;
    // start() without an argument restarts with the current interval, measured from the fake time
    // 100050.
    timer.start();  // deadline now 100125
    tickAt(100100);
    EXPECT_EQ(fired, 0);
    // The new interval only matters at the next start, so the deadline stays 100125.
    timer.setInterval(10000);
    tickAt(100126);
    EXPECT_EQ(fired, 1);
    tickAt(100200);
    EXPECT_EQ(fired, 1);
}

TEST_F(GreenTimerTickTest, NegativeIntervalFiresAtNextTick)
{
    GreenTimer timer;
    timer.setSingleShot(true);
    int fired = 0;
    QObject::connect(&timer, &GreenTimer::timeout, [&] { ++fired; });
    timer.start(-1000);
    // A negative interval puts the deadline before the start time, so even a tick at the start
    // time fires it.
    tickAt(g_fakeNow);
    EXPECT_EQ(fired, 1);
}

TEST_F(GreenTimerTickTest, StoppedOrDeletedTimersDoNotFire)
{
    GreenTimer stopped;
    int stoppedFired = 0;
    QObject::connect(&stopped, &GreenTimer::timeout, [&] { ++stoppedFired; });
    stopped.start(0);
    stopped.stop();
    EXPECT_FALSE(stopped.isActive());
    stopped.stop();  // not scheduled: nothing happens

    // A repeating timer that stops itself in its handler stays stopped.
    GreenTimer selfStopping;
    int selfStoppingFired = 0;
    QObject::connect(&selfStopping, &GreenTimer::timeout, [&] {
        ++selfStoppingFired;
        selfStopping.stop();
    });
    selfStopping.start(0);

    auto* deleted = new GreenTimer;
    bool deletedFired = false;
    QObject::connect(deleted, &GreenTimer::timeout, [&] { deletedFired = true; });
    deleted->start(0);
    delete deleted;

    // A timer due in the same tick but deleted by an earlier handler is skipped.
    auto victim = std::make_unique<GreenTimer>();
    bool victimFired = false;
    QObject::connect(victim.get(), &GreenTimer::timeout, [&] { victimFired = true; });
    victim->start(0);
    GreenTimer killer;
    killer.setSingleShot(true);
    QObject::connect(&killer, &GreenTimer::timeout, [&] { victim.reset(); });
    // Equal deadlines fire last-started first, so killer runs before victim and destroys it within
    // the same tick.
    killer.start(0);  // started last: fires first

    // The first tick fires every zero-interval timer still scheduled. The second tick shows that
    // none of them was rescheduled.
    tickAt(g_fakeNow + 1);
    tickAt(g_fakeNow + 50);
    EXPECT_EQ(stoppedFired, 0);
    EXPECT_EQ(selfStoppingFired, 1);
    EXPECT_FALSE(selfStopping.isActive());
    EXPECT_FALSE(deletedFired);
    EXPECT_FALSE(victimFired);
    EXPECT_EQ(victim, nullptr);
}

TEST(GreenTimerTest, FiresFromTheEventLoopOnItsTick)
{
    GreenTimer singleShot;
    singleShot.setSingleShot(true);
    int singleShotFired = 0;
    QObject::connect(&singleShot, &GreenTimer::timeout, [&] { ++singleShotFired; });
    GreenTimer repeating;
    int repeatingFired = 0;
    QObject::connect(&repeating, &GreenTimer::timeout, [&] { ++repeatingFired; });
    GreenTimer stopped;
    int stoppedFired = 0;
    QObject::connect(&stopped, &GreenTimer::timeout, [&] { ++stoppedFired; });

    singleShot.start(30);
    repeating.start(0);
    stopped.start(0);
    stopped.stop();
    // waitUntil runs the real event loop. The 30 ms single-shot timer must fire once while the
    // repeating zero-interval timer fires at least three times.
    EXPECT_TRUE(test_support::waitUntil([&] { return singleShotFired == 1 && repeatingFired >= 3; }));
    EXPECT_EQ(singleShotFired, 1);
    EXPECT_FALSE(singleShot.isActive());
    EXPECT_TRUE(repeating.isActive());
    EXPECT_EQ(stoppedFired, 0);
}

TEST(GreenTimerTest, TimersOfAnotherThreadFireInThatThread)
{
    QThread thread;
    thread.start();
    // Parent of the worker's timer, so the second queued call can find the timer with findChild.
    QObject owner;  // lives in the worker thread, holds its timers
    owner.moveToThread(&thread);

    std::atomic<int> fired{0};
    std::atomic<bool> firedInWorker{true};
    GreenTimerContext* workerContext = nullptr;
    std::atomic<bool> workerContextDestroyed{false};
    // BlockingQueuedConnection runs the lambda in the worker thread and blocks this thread until
    // it returns, so workerContext is set before the checks below.
    QMetaObject::invokeMethod(
        &owner,
        [&] {
            workerContext = GreenTimerContext::instance();
            QObject::connect(workerContext, &QObject::destroyed, [&] { workerContextDestroyed = true; });
            auto* timer = new GreenTimer(&owner);
            // Using the timer as the connection's context makes the handler run in the timer's
            // thread. The handler stops the timer after its second firing.
            QObject::connect(timer, &GreenTimer::timeout, timer, [&, timer] {
                if (QThread::currentThread() != &thread)
                    firedInWorker = false;
                if (++fired == 2)
                    timer->stop();
            });
            timer->start(0);
        },
        Qt::BlockingQueuedConnection);
    EXPECT_NE(workerContext, nullptr);
    // Each thread gets its own context.
    EXPECT_NE(workerContext, GreenTimerContext::instance());
    EXPECT_TRUE(test_support::waitUntil([&] { return fired.load() == 2; }));

    QThread* mainThread = QThread::currentThread();
    bool activeInWorker = true;
    QMetaObject::invokeMethod(
        &owner,
        [&] {
            auto* timer = owner.findChild<GreenTimer*>();
            activeInWorker = timer->isActive();
            delete timer;
            // Moves owner back so it can be destroyed here as a local of this thread. moveToThread
            // has to be called from the thread the object lives in, which is why it happens inside
            // the queued call.
            owner.moveToThread(mainThread);  // destroyed here, after the thread ends
        },
        Qt::BlockingQueuedConnection);
    EXPECT_FALSE(activeInWorker);
    EXPECT_EQ(fired.load(), 2);
    EXPECT_TRUE(firedInWorker.load());

    thread.quit();
    ASSERT_TRUE(thread.wait(5000));
    // The context goes with its thread, so no later thread can be handed it.
    EXPECT_TRUE(workerContextDestroyed.load());
}

TEST(GreenTimerTest, ContextRegistryIsSafeUnderConcurrentThreads)
{
    constexpr int kThreads = 8;
    std::atomic<int> fired{0};
    QList<QThread*> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Every thread creates its context on first use while the others may be doing the same.
        // Each timer quits its own thread's loop, so every thread ends after exactly one firing.
        QThread* thread = QThread::create([&fired] {
            GreenTimer timer;
            timer.setSingleShot(true);
            QEventLoop loop;
            QObject::connect(&timer, &GreenTimer::timeout, &loop, [&] {
                ++fired;
                loop.quit();
            });
            timer.start(0);
            loop.exec();
        });
        threads << thread;
        thread->start();
    }
    for (QThread* thread : threads) {
        EXPECT_TRUE(thread->wait(10000));
        delete thread;
    }
    EXPECT_EQ(fired.load(), kThreads);
}
