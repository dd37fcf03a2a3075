#include "CoreCrashReporter.h"

#include "ApplicationLogger.h"

#include <QLoggingCategory>
#include <QString>

namespace {
Q_LOGGING_CATEGORY(crashCategory, "crash")
}

void CoreCrashReporter::onCrashReport(const QString& report)
{
    // The fault may have struck while this thread was inside the message
    // handler, where Qt would hand the record to stderr only: the report goes
    // through the logger's own record path, which reaches the crash-report
    // file from there too.
    if (!crashCategory().isCriticalEnabled())
        return;
    const QMessageLogContext context(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC,
                                     crashCategory().categoryName());
    ApplicationLogger::outputRecord(QtCriticalMsg, context, report);
}
