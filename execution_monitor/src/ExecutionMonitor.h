#pragma once

#include <functional>

class QString;

// Runs a thread's body and reports what escapes it: a thrown exception is
// logged and turned into a result code, a fault (invalid memory access,
// arithmetic fault, stack overflow, ...) on a monitored thread becomes a crash
// report and ends the process.
class ExecutionMonitor {
public:
    using CrashReportHandler = std::function<void(const QString&)>;

    // Runs function on the calling thread under the thread's monitor.
    // Returns 0 when it returns, 1 when it ended by a thrown exception.
    static int execute(const std::function<void()>& function);

    // Replaces the process-wide crash-report handler. Call once at start-up,
    // before other threads exist.
    static void setCrashReportHandler(const CrashReportHandler& handler);

    // Bounds how long a dying process may spend on its crash report before
    // SIGALRM ends it (20 s unless set; tests shorten it). Call at start-up.
    static void setCrashReportTimeLimit(unsigned seconds);

    // Crashes the calling thread with an invalid read; does not return.
    [[noreturn]] static void simulateCrashInCurrentThread();

    // Starts a monitored thread that crashes, and returns at once.
    static void simulateCrashInWorkerThread();
};
