#pragma once

class QString;

// The crash-report handler of the process: logs the report in the category
// "crash", which makes the application logger write a crash-report file.
class CoreCrashReporter {
public:
    static void onCrashReport(const QString& report);
};
