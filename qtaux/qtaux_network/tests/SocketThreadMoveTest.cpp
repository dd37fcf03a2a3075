#include "tls_socket/SocketThreadMove.h"

#include "prime/GreenTimer.h"

#include "TestUtil.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Where and when one timer fired.
struct Firing {
    std::atomic<QThread*> m_thread{nullptr};
    std::atomic<qint64> m_afterMillis{-1};
};

// Timers and a notifier of objects that are not sockets, under an object
// that moves with them running: nothing of them stays with the old thread,
// each timer fires once on the new one with the time it had left, and the
// notifier reports on the new one.
TEST(SocketThreadMoveTest, RunningTimersAndNotifiersGoOnOnTheNewThread)
{
    constexpr int kTimeoutMillis = 2000;
    int pair[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto* root = new QObject;
    auto* timer = new QTimer(root);
    timer->setSingleShot(true);
    auto* greenTimer = new GreenTimer(new QObject(root));
    greenTimer->setSingleShot(true);
    auto* notifier = new QSocketNotifier(qintptr(pair[0]), QSocketNotifier::Read, root);
    Firing timerFiring;
    Firing greenTimerFiring;
    Firing notifierFiring;
    QElapsedTimer clock;
    const auto record = [&clock](Firing* firing) {
        return [firing, &clock] {
            if (firing->m_thread.load() == nullptr)
                firing->m_afterMillis = clock.elapsed();
            firing->m_thread = QThread::currentThread();
        };
    };
    QObject::connect(timer, &QTimer::timeout, root, record(&timerFiring), Qt::DirectConnection);
    QObject::connect(greenTimer, &GreenTimer::timeout, root, record(&greenTimerFiring), Qt::DirectConnection);
    QObject::connect(notifier, &QSocketNotifier::activated, root, [&, fd = pair[0]] {
        char byte = 0;
        if (::read(fd, &byte, 1) == 1)
            record(&notifierFiring)();
    }, Qt::DirectConnection);
    clock.start();
    timer->start(kTimeoutMillis);
    greenTimer->start(kTimeoutMillis);
    // Half its time has gone when it moves.
    QThread::msleep(kTimeoutMillis / 2);

    QThread thread;
    thread.start();
    const qint64 movedAfterMillis = clock.elapsed();
    moveSocketToThread(root, &thread);
    EXPECT_TRUE(QAbstractEventDispatcher::instance()->registeredTimers(timer).isEmpty());
    EXPECT_FALSE(greenTimer->isActive());
    ASSERT_EQ(::write(pair[1], "x", 1), 1);

    EXPECT_TRUE(test_support::waitUntil([&] {
        return timerFiring.m_thread.load() != nullptr && greenTimerFiring.m_thread.load() != nullptr
            && notifierFiring.m_thread.load() != nullptr;
    }, 10000));
    for (const Firing* firing : {&timerFiring, &greenTimerFiring, &notifierFiring})
        EXPECT_EQ(firing->m_thread.load(), &thread);
    // Due at its own time (a coarse timer may be 5 % early, a green timer
    // half a tick), not a whole interval after the move.
    for (const Firing* firing : {&timerFiring, &greenTimerFiring}) {
        EXPECT_GE(firing->m_afterMillis.load(), kTimeoutMillis - kTimeoutMillis / 10);
        EXPECT_LT(firing->m_afterMillis.load(), movedAfterMillis + kTimeoutMillis);
    }
    QMetaObject::invokeMethod(root, [root] { delete root; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
