#pragma once

#include "StackFrame.h"

#include <QList>

#include <memory>
#include <ucontext.h>

namespace execution_monitor_impl {

// Turns a processor context into the frames of the call stack.
class StackWalkerImpl {
public:
    virtual ~StackWalkerImpl();

    // The frames from the context's point outward, outermost call last:
    // frames numbered from skip up to below maxFrames.
    virtual QList<StackFrame> walk(int skip, int maxFrames) = 0;

    // The frames' texts, one per line.
    QString callStackText(int skip, int maxFrames);

    // A walker for context; null walks the calling thread from the walk itself.
    static std::unique_ptr<StackWalkerImpl> create(const ucontext_t* context = nullptr);
};

} // namespace execution_monitor_impl
