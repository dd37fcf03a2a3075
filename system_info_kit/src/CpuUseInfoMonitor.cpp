/*
 * The monitor base: create hands back the concrete monitor tied to the shared worker, and
 * memoryUseInfo defers to ProcSampler.
 */
#include "CpuUseInfoMonitor.h"

#include "MemoryUseInfo.h"
#include "impl/CpuUseInfoMonitorImpl.h"
#include "impl/ProcSampler.h"

CpuUseInfoMonitor::CpuUseInfoMonitor(QObject* parent)
    : QObject(parent)
{
}

CpuUseInfoMonitor* CpuUseInfoMonitor::create(QObject* parent)
{
    return new system_info_kit_impl::CpuUseInfoMonitorImpl(parent);
}

MemoryUseInfo CpuUseInfoMonitor::memoryUseInfo()
{
    return system_info_kit_impl::ProcSampler::memoryUseInfo();
}
