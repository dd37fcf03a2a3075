#include "CoreCrashReporter.h"
#include "ExecutionMonitor.h"
#include "TalmexServerApp.h"

#include <QDebug>

int main(int argc, char** argv)
{
    ExecutionMonitor::setCrashReportHandler(&CoreCrashReporter::onCrashReport);
    int exitCode = 0;
    {
        TalmexServerApp app(argc, argv);
        // An exception that ends the event loop (memory exhausted, say) is
        // logged by the monitor; the process then fails instead of passing
        // for a clean stop.
        if (ExecutionMonitor::execute([&exitCode] { exitCode = QCoreApplication::exec(); }) != 0) {
            qCritical() << "The server stopped on an unexpected exception; exit code 1.";
            exitCode = 1;
        }
    }
    return exitCode;
}
