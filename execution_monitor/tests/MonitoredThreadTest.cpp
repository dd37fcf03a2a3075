/*
 * Checks that a MonitoredThread names its object and class, runs queued work on its own event
 * loop, and finishes within ten seconds once quit.
 */
#include "MonitoredThread.h"

#include <gtest/gtest.h>

TEST(MonitoredThreadTest, RunsItsEventLoopAndEndsWhenQuit)
{
    MonitoredThread thread;
    EXPECT_EQ(thread.objectName(), "MonitoredThread");
    EXPECT_STREQ(thread.metaObject()->className(), "MonitoredThread");

    QObject worker;
    worker.moveToThread(&thread);
    thread.start();
    QThread* ranOn = nullptr;
    // Waits until the lambda has run, so ranOn is set before it is checked.
    QMetaObject::invokeMethod(&worker, [&] { ranOn = QThread::currentThread(); }, Qt::BlockingQueuedConnection);
    EXPECT_EQ(ranOn, &thread);

    thread.quit();
    EXPECT_TRUE(thread.wait(10000));
    EXPECT_TRUE(thread.isFinished());
}
