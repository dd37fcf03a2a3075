#pragma once

#include <QtGlobal>

#include <csignal>
#include <ucontext.h>

namespace execution_monitor_impl {

class ExecutionMonitorImpl;

// The fault being reported: the signal's information and the processor
// context of the faulting point.
struct FaultPointers {
    const siginfo_t* m_signalInfo = nullptr;
    const ucontext_t* m_context = nullptr;
};

// Per-thread state of the execution monitor, created on first use and
// destroyed when the thread ends. Creating it makes sure the process-wide
// fault-signal handlers are installed and gives the thread an alternate signal
// stack (so a stack overflow can be reported); destroying it puts the thread's
// former alternate stack back.
class ThreadExceptionState {
public:
    ~ThreadExceptionState();
    ThreadExceptionState(const ThreadExceptionState&) = delete;
    ThreadExceptionState& operator=(const ThreadExceptionState&) = delete;

    // The calling thread's state, created on first use.
    static ThreadExceptionState& current();
    // The calling thread's state or null; never allocates (signal handlers).
    static ThreadExceptionState* find();

    // Whether address lies in the guard area at the limit of this thread's
    // stack, where a stack overflow faults.
    bool isInStackGuardArea(quintptr address) const;

    ExecutionMonitorImpl* m_currentMonitor = nullptr;
    FaultPointers m_exceptionPointers;

private:
    ThreadExceptionState();

    void* m_alternateStack = nullptr;
    size_t m_alternateStackMapSize = 0;
    stack_t m_previousAlternateStack{};
    bool m_alternateStackInstalled = false;
    quintptr m_stackLow = 0;
    quintptr m_guardSize = 0;
};

// The time a crash report may take before SIGALRM ends the process.
void setReportTimeLimitSeconds(unsigned seconds);

// Ends the process at once as killed by signal: default action, unblocked,
// raised again. Safe to call from a signal handler.
[[noreturn]] void endProcessBySignal(int signal);

// Ends the process at once without any clean-up, by the signal of the fault
// being reported on this thread (SIGABRT when there is none).
[[noreturn]] void terminateProcess();

} // namespace execution_monitor_impl
