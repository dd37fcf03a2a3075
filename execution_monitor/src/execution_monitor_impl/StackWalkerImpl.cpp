/*
 * Turns a walk into text and picks the walker for the platform. On Linux, the walker uses the
 * unwinder and dladdr to turn a processor context into named frames.
 */
#include "execution_monitor_impl/StackWalkerImpl.h"

#include "execution_monitor_impl/StackWalkerImplLinux.h"

namespace execution_monitor_impl {

StackWalkerImpl::~StackWalkerImpl() = default;

QString StackWalkerImpl::callStackText(int skip, int maxFrames)
{
    QString text;
    const QList<StackFrame> frames = walk(skip, maxFrames);
    for (const StackFrame& frame : frames)
        text += frame.toString() + QLatin1Char('\n');
    // Drops the newline after the last frame; with no frames the text stays empty.
    text.chop(1);
    return text;
}

std::unique_ptr<StackWalkerImpl> StackWalkerImpl::create(const ucontext_t* context)
{
    return std::make_unique<StackWalkerImplLinux>(context);
}

} // namespace execution_monitor_impl
