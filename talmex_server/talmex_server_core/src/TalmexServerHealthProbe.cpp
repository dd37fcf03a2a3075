/*
 * Builds the server-health record on demand. The constructor creates one processor monitor and two
 * disk monitors, one for the database file and one for the attachments directory, all parented to
 * the probe. health() returns a cached record and calls sample() only when the cache is empty or
 * stale. sample() reads whatever figures the monitors currently hold plus the process memory
 * figures, and converts the memory figures to qint64.
 */
#include "TalmexServerHealthProbe.h"

#include "CpuUseInfo.h"
#include "CpuUseInfoMonitor.h"
#include "DiskUseInfo.h"
#include "DiskUseInfoMonitor.h"
#include "MemoryUseInfo.h"
#include "engine/Engine.h"
#include "prime/GreenTimerContext.h"

#include <QDateTime>

#include <utility>

TalmexServerHealthProbe::TalmexServerHealthProbe(Engine* engine, const QString& attachmentsDir, QObject* parent,
                                                 UtcMillisClock utcMillisClock)
    : QObject(parent)
    , m_utcMillisClock(std::move(utcMillisClock))
    , m_startMonotonicMillis(GreenTimerContext::nowMillis())
    , m_cpuUseInfoMonitor(CpuUseInfoMonitor::create(this))
    , m_databaseDiskUseInfoMonitor(DiskUseInfoMonitor::create(engine->databaseFilePathName(), this))
    , m_attachmentsDiskUseInfoMonitor(DiskUseInfoMonitor::create(attachmentsDir, this))
{
}

qint64 TalmexServerHealthProbe::currentUtcMillis() const
{
    return m_utcMillisClock ? m_utcMillisClock() : QDateTime::currentMSecsSinceEpoch();
}

TalmexServerHealth TalmexServerHealthProbe::health()
{
    const qint64 now = GreenTimerContext::nowMillis();
    // Stale means strictly more than kSampleReuseMillis. With a sample taken at 0 ms, a call at
    // 1000 ms reuses it and a call at 1001 ms takes a new one. isNull() covers the first call,
    // whatever m_lastSampleMonotonicMillis holds.
    if (m_health.isNull() || now - m_lastSampleMonotonicMillis > kSampleReuseMillis) {
        m_lastSampleMonotonicMillis = now;
        m_health = sample(currentUtcMillis(), now);
    }
    return m_health;
}

TalmexServerHealth TalmexServerHealthProbe::sample(qint64 nowUtcMillis, qint64 nowMonotonicMillis) const
{
    // The monitors' latest figures: the probe never waits for a fresh measurement.
    const DiskUseInfo& database = m_databaseDiskUseInfoMonitor->diskUseInfo();
    const DiskUseInfo& attachments = m_attachmentsDiskUseInfoMonitor->diskUseInfo();
    const CpuUseInfo& cpu = m_cpuUseInfoMonitor->cpuUseInfo();
    const MemoryUseInfo memory = CpuUseInfoMonitor::memoryUseInfo();
    // Uptime is the monotonic difference since construction. The last four figures are always
    // passed as zero here.
    return TalmexServerHealth(nowMonotonicMillis - m_startMonotonicMillis, nowUtcMillis,
                              database.totalDiskSpaceInBytes(), database.usedDiskSpaceInBytes(),
                              attachments.usedDiskSpaceInBytes(),
                              qint64(memory.totalRamInBytes()), qint64(memory.freeRamInBytes()),
                              qint64(memory.ramUsedByCurrentProcessInBytes()), cpu.totalCpuUsageInPercents(),
                              cpu.cpuUsageByCurrentProcessInPercents(), cpu.cpuUsageByMainThreadInPercents(), 0, 0,
                              0, 0);
}
