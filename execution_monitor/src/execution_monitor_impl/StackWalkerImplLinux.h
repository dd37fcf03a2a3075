#pragma once

#include "execution_monitor_impl/StackWalkerImpl.h"

namespace execution_monitor_impl {

// Walks with the unwinder behind glibc's backtrace (frame-pointer chain as a
// fallback) and names frames from the dynamic symbol tables (dladdr).
class StackWalkerImplLinux : public StackWalkerImpl {
public:
    explicit StackWalkerImplLinux(const ucontext_t* context);
    ~StackWalkerImplLinux() override;

    QList<StackFrame> walk(int skip, int maxFrames) override;

    // Loads and caches what a walk needs, so that a walk inside a signal
    // handler does not load libraries; called once before faults are handled.
    static void prepare();

    // The frame for a code address; exact: the address itself is the point of
    // interest (a faulting instruction), else it is a return address.
    static StackFrame frameForAddress(quintptr address, bool exact);

private:
    std::unique_ptr<ucontext_t> m_context;
};

} // namespace execution_monitor_impl
