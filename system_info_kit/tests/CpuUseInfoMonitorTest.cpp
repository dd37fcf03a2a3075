/*
 * Tests the CPU and memory figures: null defaults and their text form, plausible memory sizes, a
 * busy main thread showing up in a sample taken while events are blocked, and the shared
 * CpuUseInfoWorker starting with the first monitor and stopping after the last.
 */
#include "CpuUseInfo.h"
#include "CpuUseInfoMonitor.h"
#include "MemoryUseInfo.h"
#include "impl/CpuUseInfoWorker.h"

#include "TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using system_info_kit_impl::CpuUseInfoWorker;

namespace {

TEST(CpuUseInfoTest, DefaultValuesAreNull)
{
    EXPECT_TRUE(CpuUseInfo().isNull());
    EXPECT_EQ(CpuUseInfo().toString(), QStringLiteral("CpuUseInfo[Null]"));
    EXPECT_TRUE(MemoryUseInfo().isNull());
    EXPECT_EQ(MemoryUseInfo().totalRamInBytes(), 0u);
    // Any set figure makes the info non-null, and toString prints each member with its value.
    const CpuUseInfo info(12.5, 3, 100);
    EXPECT_FALSE(info.isNull());
    EXPECT_EQ(info.toString(), QStringLiteral("CpuUseInfo[m_totalCpuUsageInPercents=12.5, "
                                              "m_cpuUsageByCurrentProcessInPercents=3, "
                                              "m_cpuUsageByMainThreadInPercents=100]"));
}

TEST(CpuUseInfoMonitorTest, MemoryFiguresArePlausible)
{
    const MemoryUseInfo info = CpuUseInfoMonitor::memoryUseInfo();
    ASSERT_FALSE(info.isNull());
    // The lower bounds are loose sanity checks: more than 64 MiB of total RAM here, and more than
    // 1 MiB resident below.
    EXPECT_GT(info.totalRamInBytes(), 64u * 1024 * 1024);
    EXPECT_GT(info.freeRamInBytes(), 0u);
    EXPECT_LE(info.freeRamInBytes(), info.totalRamInBytes());
    // Resident set: at least a megabyte for a Qt process, less than the machine.
    EXPECT_GT(info.ramUsedByCurrentProcessInBytes(), 1024u * 1024);
    EXPECT_LT(info.ramUsedByCurrentProcessInBytes(), info.totalRamInBytes());
}

TEST(CpuUseInfoMonitorTest, BusyMainThreadShowsInTheSample)
{
    std::unique_ptr<CpuUseInfoMonitor> monitor(CpuUseInfoMonitor::create(nullptr));
    // Before the first sample arrives, the monitor's info is null.
    EXPECT_TRUE(monitor->cpuUseInfo().isNull());
    QList<CpuUseInfo> samples;
    QObject::connect(monitor.get(), &CpuUseInfoMonitor::changed,
                     [&] { samples.append(monitor->cpuUseInfo()); });
    ASSERT_TRUE(test_support::waitUntil([&] { return !samples.isEmpty(); }));
    ASSERT_FALSE(samples.first().isNull());

    // Spin without serving events long enough that at least two samples are
    // taken meanwhile: the second of them covers an interval spent spinning.
    const qsizetype before = samples.size();
    QElapsedTimer spin;
    spin.start();
    // The volatile sink keeps the busy loop from being optimised away.
    volatile quint64 sink = 0;
    while (spin.elapsed() < 2600) {
        for (int i = 0; i < 10000; ++i) {
            sink = sink + i;
        }
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return samples.size() >= before + 2; }));
    const CpuUseInfo busy = samples.at(before + 1);
    ASSERT_FALSE(busy.isNull());
    // Above 80 because the main thread spun for nearly the whole interval of that sample. The
    // sampler caps this share at 100.
    EXPECT_GT(busy.cpuUsageByMainThreadInPercents(), 80.0) << qPrintable(busy.toString());
    EXPECT_LE(busy.cpuUsageByMainThreadInPercents(), 100.5) << qPrintable(busy.toString());
    EXPECT_GT(busy.cpuUsageByCurrentProcessInPercents(), 0.0) << qPrintable(busy.toString());
    EXPECT_GT(busy.totalCpuUsageInPercents(), 0.0) << qPrintable(busy.toString());
    EXPECT_LE(busy.totalCpuUsageInPercents(), 100.0) << qPrintable(busy.toString());
}

TEST(CpuUseInfoMonitorTest, WorkerRunsOnlyWhileMonitorsExist)
{
    CpuUseInfoWorker* worker = CpuUseInfoWorker::instance();
    auto* first = CpuUseInfoMonitor::create(nullptr);
    auto* second = CpuUseInfoMonitor::create(nullptr);
    EXPECT_TRUE(worker->isRunning());
    delete first;
    // Deleting one of two monitors must leave the worker running even after pending state checks
    // have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(worker->isRunning());
    delete second;
    // Stopping follows a deferred state check, so it is awaited rather than checked at once.
    ASSERT_TRUE(test_support::waitUntil([&] { return !worker->isRunning(); }));

    // A new monitor starts the same worker again.
    std::unique_ptr<CpuUseInfoMonitor> again(CpuUseInfoMonitor::create(nullptr));
    // The CPU worker is one instance reused across stop and restart, unlike disk workers, which
    // delete themselves.
    EXPECT_EQ(CpuUseInfoWorker::instance(), worker);
    EXPECT_TRUE(worker->isRunning());
    int changedCount = 0;
    QObject::connect(again.get(), &CpuUseInfoMonitor::changed, [&] { ++changedCount; });
    ASSERT_TRUE(test_support::waitUntil([&] { return changedCount >= 1; }));
    EXPECT_FALSE(again->cpuUseInfo().isNull());
}

} // namespace
