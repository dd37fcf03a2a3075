#include "CoreCrashReporter.h"

#include <QLoggingCategory>
#include <QString>

namespace {
Q_LOGGING_CATEGORY(crashCategory, "crash")
}

void CoreCrashReporter::onCrashReport(const QString& report)
{
    qCCritical(crashCategory).noquote() << report;
}
