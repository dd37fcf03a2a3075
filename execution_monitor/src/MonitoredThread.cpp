/*
 * Runs the thread's default event loop inside ExecutionMonitor::execute, so faults on the thread
 * get reported.
 */
#include "MonitoredThread.h"

#include "ExecutionMonitor.h"

MonitoredThread::MonitoredThread(QObject* parent)
    : QThread(parent)
{
    setObjectName(QStringLiteral("MonitoredThread"));
}

void MonitoredThread::run()
{
    ExecutionMonitor::execute([this] { QThread::run(); });
}
