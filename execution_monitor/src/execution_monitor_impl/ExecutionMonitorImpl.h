#pragma once

#include <QtGlobal>

#include <functional>
#include <ucontext.h>

class QString;

namespace execution_monitor_impl {

// The monitor core: the process-wide crash-report handler and the report of a
// fault that no one can recover from.
class ExecutionMonitorImpl {
public:
    using CrashReportHandler = std::function<void(const QString&)>;

    virtual ~ExecutionMonitorImpl();

    static void setCrashReportHandler(const CrashReportHandler& handler);

    // Builds the crash report for the fault described by exceptionText at the
    // processor context (null: the calling point), hands it to the handler and
    // ends the process. Never returns.
    [[noreturn]] static void onUnhandledException(const QString& exceptionText, const ucontext_t* context);

    // The report text for the given parts.
    static QString crashReportText(const QString& exceptionText, const QString& threadName,
                                   const QString& callStackText);

    // "Main Thread" on the application object's thread, else the object name
    // of the calling thread's Qt thread object.
    static QString currentThreadName();

private:
    static CrashReportHandler s_crashReportHandler;
};

} // namespace execution_monitor_impl
