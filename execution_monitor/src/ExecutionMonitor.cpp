#include "ExecutionMonitor.h"

#include "execution_monitor_impl/ExecutionMonitorImpl.h"
#include "execution_monitor_impl/ExecutionMonitorImplLinux.h"
#include "execution_monitor_impl/ThreadExceptionState.h"

#include <QDebug>
#include <QString>
#include <QThread>

#include <cstdlib>
#include <exception>

namespace {

// The thread of ExecutionMonitor::simulateCrashInWorkerThread: crashes under
// the monitor. Its object is never deleted, the crash ends the process.
class ExecutionMonitorCrashSimulatorWorkerThread : public QThread {
protected:
    void run() override
    {
        ExecutionMonitor::execute([] { ExecutionMonitor::simulateCrashInCurrentThread(); });
    }
};

} // namespace

int ExecutionMonitor::execute(const std::function<void()>& function)
{
    // One monitor per thread, created by the thread's first call and kept until
    // the thread ends; nested calls share it.
    thread_local execution_monitor_impl::ExecutionMonitorImplLinux monitor;
    try {
        function();
        return 0;
    } catch (const std::exception& e) {
        qCritical() << "std::exception:" << e.what();
    } catch (...) {
        qCritical() << "Unexpected exception";
    }
    return 1;
}

void ExecutionMonitor::setCrashReportHandler(const CrashReportHandler& handler)
{
    execution_monitor_impl::ExecutionMonitorImpl::setCrashReportHandler(handler);
}

void ExecutionMonitor::setCrashReportTimeLimit(unsigned seconds)
{
    execution_monitor_impl::setReportTimeLimitSeconds(seconds);
}

void ExecutionMonitor::simulateCrashInCurrentThread()
{
    // The address comes from run-time text, and the read goes through a
    // volatile pointer, so the compiler can neither know it nor drop the read.
    const quintptr base = QString::fromLatin1("0").toULongLong(nullptr, 10);
    const volatile quint64* value = reinterpret_cast<const volatile quint64*>(base + 16);
    qDebug() << *value;
    // Only reached if the read did not fault.
    std::abort();
}

void ExecutionMonitor::simulateCrashInWorkerThread()
{
    auto* thread = new ExecutionMonitorCrashSimulatorWorkerThread();
    thread->setObjectName(QStringLiteral("ExecutionMonitorCrashSimulatorWorkerThread"));
    thread->start(QThread::InheritPriority);
}
