#pragma once

#include "execution_monitor_impl/ExecutionMonitorImpl.h"

namespace execution_monitor_impl {

// The monitor of one thread: while it lives, faults on the thread are
// reported by ExecutionMonitorImpl::onUnhandledException.
class ExecutionMonitorImplLinux : public ExecutionMonitorImpl {
public:
    ExecutionMonitorImplLinux();
    ~ExecutionMonitorImplLinux() override;
    ExecutionMonitorImplLinux(const ExecutionMonitorImplLinux&) = delete;
    ExecutionMonitorImplLinux& operator=(const ExecutionMonitorImplLinux&) = delete;

private:
    ExecutionMonitorImpl* m_previousMonitor = nullptr;
};

} // namespace execution_monitor_impl
