/*
 * Lets monitors nest on one thread: construction makes this monitor the thread's current one and
 * remembers the one it replaced, and destruction puts that one back.
 */
#include "execution_monitor_impl/ExecutionMonitorImplLinux.h"

#include "execution_monitor_impl/ThreadExceptionState.h"

namespace execution_monitor_impl {

ExecutionMonitorImplLinux::ExecutionMonitorImplLinux()
{
    ThreadExceptionState& state = ThreadExceptionState::current();
    m_previousMonitor = state.m_currentMonitor;
    state.m_currentMonitor = this;
}

ExecutionMonitorImplLinux::~ExecutionMonitorImplLinux()
{
    // Restores the previous monitor only when the thread's state can still be found.
    if (ThreadExceptionState* state = ThreadExceptionState::find())
        state->m_currentMonitor = m_previousMonitor;
}

} // namespace execution_monitor_impl
