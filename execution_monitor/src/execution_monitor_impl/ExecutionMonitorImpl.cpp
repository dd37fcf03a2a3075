/*
 * Builds and delivers the report of a fault on a monitored thread. onUnhandledException walks the
 * stack from the fault's context and formats it with the thread name through crashReportText. It
 * passes the text to the handler, or to qCritical when none is set, and then ends the process. The
 * handler is one static shared by all threads, so it is set before other threads start.
 */
#include "execution_monitor_impl/ExecutionMonitorImpl.h"

#include "execution_monitor_impl/StackWalkerImpl.h"
#include "execution_monitor_impl/ThreadExceptionState.h"

#include <QCoreApplication>
#include <QDebug>
#include <QString>
#include <QThread>

namespace execution_monitor_impl {

namespace {
// Caps the walk, so a deep recursion such as a stack overflow still yields a report of bounded
// length.
constexpr int kCrashReportMaxFrames = 150;
}

ExecutionMonitorImpl::CrashReportHandler ExecutionMonitorImpl::s_crashReportHandler;

ExecutionMonitorImpl::~ExecutionMonitorImpl() = default;

void ExecutionMonitorImpl::setCrashReportHandler(const CrashReportHandler& handler)
{
    s_crashReportHandler = handler;
}

QString ExecutionMonitorImpl::crashReportText(const QString& exceptionText, const QString& threadName,
                                              const QString& callStackText)
{
    return QStringLiteral("Unable to continue because of a hardware or system error:\n\n") + QLatin1Char('"')
           + exceptionText + QStringLiteral("\"\n\n") + QStringLiteral("Thread: ") + threadName
           + QStringLiteral("\n\n") + QStringLiteral("Call stack:\n") + callStackText + QStringLiteral("\n\n")
           + QStringLiteral("Sorry, but this error is unrecoverable, application will be closed.");
}

QString ExecutionMonitorImpl::currentThreadName()
{
    QThread* thread = QThread::currentThread();
    const QCoreApplication* application = QCoreApplication::instance();
    // Checked before the object name, so the main thread reads as "Main Thread" whatever it is
    // named; with no application object, every thread falls back to its object name.
    if (application && application->thread() == thread)
        return QStringLiteral("Main Thread");
    return thread ? thread->objectName() : QString();
}

void ExecutionMonitorImpl::onUnhandledException(const QString& exceptionText, const ucontext_t* context)
{
    try {
        // Walks from frame 0 of the given context; a null context starts at the calling point.
        const QString callStack = StackWalkerImpl::create(context)->callStackText(0, kCrashReportMaxFrames);
        const QString report = crashReportText(exceptionText, currentThreadName(), callStack);
        // With no handler set, the report still goes to Qt's logging rather than being dropped.
        if (!s_crashReportHandler)
            qCritical() << report;
        else
            s_crashReportHandler(report);
    } catch (...) {
        // The process ends below in any case.
    }
    // Runs whether or not the report step threw, because the function is declared never to return.
    terminateProcess();
}

} // namespace execution_monitor_impl
