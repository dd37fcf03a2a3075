#pragma once

#include "ApplicationLoggerSettings.h"
#include "LogEvent.h"

#include <QDir>
#include <QFileInfoList>
#include <QObject>

// The process-wide logger behind Qt's message handler: every qDebug, qInfo,
// qWarning, qCritical and qFatal of every thread passes through it to the
// console, the rotating log files and a buffer of recent records. A critical
// record in the category "crash" also becomes a crash-report file.
class ApplicationLogger : public QObject {
    Q_OBJECT

public:
    // Created, and installed as Qt's message handler, on the first call.
    static ApplicationLogger* instance();
    // Hands one record to the installed message handler, like Qt's own
    // output, but also from a thread that is already inside the handler,
    // where Qt hands a record to stderr only (a crash report raised by a
    // fault in the handler's depth, for instance).
    static void outputRecord(QtMsgType type, const QMessageLogContext& context, const QString& message);

    virtual ApplicationLoggerSettings settings() const = 0;
    virtual void setSettings(const ApplicationLoggerSettings& settings) = 0;
    virtual QString newCrashReportFileName() const = 0;
    virtual void removeCrashReports() = 0;
    // The most recent output records, at most maxLength UTF-8 bytes of them
    // (all when maxLength is negative); never starts inside a character.
    virtual QString recentLogText(int maxLength) const = 0;
    // Oldest first.
    virtual QFileInfoList logFiles() const = 0;
    virtual QFileInfoList crashReportFiles() const = 0;
    virtual QDir logsDirPath() const = 0;
    virtual QDir crashReportsDirPath() const = 0;

Q_SIGNALS:
    // Every record that is output, on the logging thread, under the logger's lock.
    void logEvent(const LogEvent& event);

protected:
    ApplicationLogger() = default;
};
