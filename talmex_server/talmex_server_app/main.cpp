#include "CoreCrashReporter.h"
#include "ExecutionMonitor.h"
#include "TalmexServerApp.h"

int main(int argc, char** argv)
{
    ExecutionMonitor::setCrashReportHandler(&CoreCrashReporter::onCrashReport);
    int exitCode = 0;
    {
        TalmexServerApp app(argc, argv);
        ExecutionMonitor::execute([&exitCode] { exitCode = QCoreApplication::exec(); });
    }
    return exitCode;
}
