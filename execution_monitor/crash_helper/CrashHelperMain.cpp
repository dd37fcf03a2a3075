// Crashes in the way its first argument names, under the execution monitor,
// and writes the crash report between markers to standard output.
// Options: --no-handler (no crash-report handler installed), --logger (the
// application logger is installed and the report goes to its crash-report
// file through CoreCrashReporter). The modes that fault inside the logger's
// message handler need --logger.

#include "ApplicationLogger.h"
#include "CoreCrashReporter.h"
#include "ExecutionMonitor.h"
#include "MonitoredThread.h"

#include <QCoreApplication>
#include <QMap>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

volatile bool g_stopRecursion = false;

void writeToStdout(const QByteArray& bytes)
{
    const ssize_t written = ::write(STDOUT_FILENO, bytes.constData(), size_t(bytes.size()));
    Q_UNUSED(written);
}

void writeReportToStdout(const QString& report)
{
    writeToStdout("<<<CRASH REPORT\n" + report.toUtf8() + "\nCRASH REPORT>>>\n");
}

[[gnu::noinline]] int crashHelperRecurse(int depth)
{
    volatile char buffer[512];
    buffer[0] = char(depth);
    if (g_stopRecursion)
        return buffer[0];
    return crashHelperRecurse(depth + 1) + buffer[0];
}

// Logs every 16 levels until the stack runs out; the handler's frames are the
// deepest ones, so the fault mostly falls inside the message handler.
[[gnu::noinline]] int crashHelperRecurseLogging(int depth)
{
    volatile char buffer[64];
    buffer[0] = char(depth);
    if (depth % 16 == 0)
        qDebug() << "recursion depth" << depth;
    if (g_stopRecursion)
        return buffer[0];
    return crashHelperRecurseLogging(depth + 1) + buffer[0];
}

[[gnu::noinline]] void crashHelperBreakpoint()
{
    asm volatile("int3");
}

[[gnu::noinline]] void crashHelperIllegalInstruction()
{
    asm volatile("ud2");
}

// Divides in machine code, so that no sanitizer check comes first.
[[gnu::noinline]] void crashHelperDivideByZero()
{
    asm volatile("xor %%ecx, %%ecx\n\tmov $1, %%eax\n\tcltd\n\tidivl %%ecx" ::: "eax", "ecx", "edx", "cc");
}

int main(int argc, char** argv)
{
    // The crashes are expected: no core files.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("TalmexTest"));
    QCoreApplication::setApplicationName(QStringLiteral("execution_monitor_crash_helper"));
    QCoreApplication::setApplicationVersion(QStringLiteral("9.1.2"));
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    if (args.contains(QStringLiteral("--logger"))) {
        ExecutionMonitor::setCrashReportHandler(CoreCrashReporter::onCrashReport);
        ApplicationLogger::instance();
    } else if (!args.contains(QStringLiteral("--no-handler"))) {
        ExecutionMonitor::setCrashReportHandler(writeReportToStdout);
    }

    MonitoredThread monitoredThreads[2];
    const auto crashOnMonitoredThread = [&](int index) {
        monitoredThreads[index].start();
        auto* worker = new QObject();
        worker->moveToThread(&monitoredThreads[index]);
        QMetaObject::invokeMethod(
            worker, [] { ExecutionMonitor::simulateCrashInCurrentThread(); }, Qt::QueuedConnection);
    };

    // What each mode does once the monitored main event loop runs.
    const QMap<QString, std::function<void()>> crashes = {
        {"main-thread", [] { ExecutionMonitor::simulateCrashInCurrentThread(); }},
        {"worker-thread", [] { ExecutionMonitor::simulateCrashInWorkerThread(); }},
        {"monitored-thread", [&] { crashOnMonitoredThread(0); }},
        {"two-threads",
         [&] {
             crashOnMonitoredThread(0);
             crashOnMonitoredThread(1);
         }},
        {"stack-overflow", [] { crashHelperRecurse(0); }},
        {"breakpoint", [] { crashHelperBreakpoint(); }},
        {"illegal-instruction", [] { crashHelperIllegalInstruction(); }},
        {"divide-by-zero", [] { crashHelperDivideByZero(); }},
        // Faults while the thread is inside the logger's message handler.
        {"fault-in-log-receiver",
         [] {
             QObject::connect(ApplicationLogger::instance(), &ApplicationLogger::logEvent, [](const LogEvent& event) {
                 if (event.m_message == QLatin1String("fault in the receiver"))
                     ExecutionMonitor::simulateCrashInCurrentThread();
             });
             qInfo("fault in the receiver");
         }},
        {"stack-overflow-while-logging", [] { crashHelperRecurseLogging(0); }},
        // A fault inside the crash-report handler itself.
        {"fault-in-report",
         [] {
             ExecutionMonitor::setCrashReportHandler([](const QString&) {
                 writeToStdout("<<<HANDLER\n");
                 ExecutionMonitor::simulateCrashInCurrentThread();
             });
             ExecutionMonitor::simulateCrashInCurrentThread();
         }},
        // A crash-report handler that never returns.
        {"hang-in-report",
         [] {
             // The production bound shortened, so the test does not wait it out.
             ExecutionMonitor::setCrashReportTimeLimit(1);
             ExecutionMonitor::setCrashReportHandler([](const QString&) {
                 writeToStdout("<<<HANDLER\n");
                 for (;;)
                     QThread::sleep(1);
             });
             ExecutionMonitor::simulateCrashInCurrentThread();
         }},
    };

    if (mode == QLatin1String("unmonitored")) {
        // The fault handling is in place (the main thread is monitored), but
        // the crashing thread never ran under the monitor.
        ExecutionMonitor::execute([] {});
        std::thread([] { ExecutionMonitor::simulateCrashInCurrentThread(); }).join();
        return 0;
    }
    if (!crashes.contains(mode))
        return 2;
    QTimer::singleShot(0, crashes.value(mode));

    int exitCode = 0;
    ExecutionMonitor::execute([&] { exitCode = QCoreApplication::exec(); });
    return exitCode;
}
