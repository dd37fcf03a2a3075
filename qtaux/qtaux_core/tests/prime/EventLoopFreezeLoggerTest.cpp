#include "prime/EventLoopFreezeLogger.h"

#include "TestUtil.h"

#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QStringList freezeRecords(const test_support::LogCapture& log)
{
    return log.messages().filter(QStringLiteral("Freeze for"));
}

} // namespace

TEST(EventLoopFreezeLoggerTest, PromptTicksLogNothing)
{
    test_support::LogCapture log;
    EventLoopFreezeLogger logger;
    logger.onService();
    logger.onService();
    EXPECT_TRUE(freezeRecords(log).isEmpty());
}

TEST(EventLoopFreezeLoggerTest, BlockedEventLoopIsReportedOnceWithItsLength)
{
    QThread::currentThread()->setObjectName(QStringLiteral("MainThread"));
    test_support::LogCapture log;
    EventLoopFreezeLogger logger;
    // Let the watcher tick at least once, then hold the thread.
    test_support::waitUntil([] { return false; }, 150);
    log.clear();
    QThread::msleep(400);
    ASSERT_TRUE(test_support::waitUntil([&] { return !freezeRecords(log).isEmpty(); }, 2000));

    const QStringList records = freezeRecords(log);
    ASSERT_EQ(records.size(), 1) << records.join('\n').toStdString();
    const QRegularExpression pattern(QStringLiteral(R"(^Freeze for (\d+) millis in "MainThread"$)"));
    const QRegularExpressionMatch match = pattern.match(records.first());
    ASSERT_TRUE(match.hasMatch()) << records.first().toStdString();
    // The gap is at least the 400 ms block; the expected 100 ms tick is not counted.
    EXPECT_GE(match.captured(1).toLongLong(), 300);
}
