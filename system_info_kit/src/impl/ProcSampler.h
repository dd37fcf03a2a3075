#pragma once

#include <QtGlobal>

class CpuUseInfo;
class MemoryUseInfo;

namespace system_info_kit_impl {

// Processor and memory figures of the machine, this process and its main
// thread, from the Linux /proc file system.
class ProcSampler {
public:
    // Differences against the previous successful sample; the first sample
    // covers the time since boot, process start and main-thread start. A
    // failed sample is null and leaves the previous counters untouched.
    CpuUseInfo cpuUseInfo();

    static MemoryUseInfo memoryUseInfo();

private:
    quint64 m_prevIdle = 0;
    quint64 m_prevSystem = 0;
    quint64 m_prevProcess = 0;
    quint64 m_prevThread = 0;
};

} // namespace system_info_kit_impl
