#pragma once

#include "ApplicationLogger.h"

#include <QByteArrayList>
#include <QFile>
#include <QList>
#include <QRecursiveMutex>
#include <QRegularExpression>

namespace application_logger_impl {

class ApplicationLoggerImpl : public ApplicationLogger {
    Q_OBJECT

public:
    // Starts with the default settings. Only processInstance() installs the
    // message handler; other instances serve tests.
    ApplicationLoggerImpl();
    ~ApplicationLoggerImpl() override;

    // The process-wide logger; null once it has been destroyed at exit.
    static ApplicationLoggerImpl* processInstance();
    static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
    static void outputRecord(QtMsgType type, const QMessageLogContext& context, const QString& message);

    ApplicationLoggerSettings settings() const override;
    void setSettings(const ApplicationLoggerSettings& settings) override;
    QString newCrashReportFileName() const override;
    void removeCrashReports() override;
    QString recentLogText(int maxLength) const override;
    QFileInfoList logFiles() const override;
    QFileInfoList crashReportFiles() const override;
    QDir logsDirPath() const override;
    QDir crashReportsDirPath() const override;

    // One record, as the message handler passes it to this logger.
    void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    // Appends one record (with its line end) to the current log file,
    // starting a new file when the current one is too large.
    void writeToLogFile(const ApplicationLoggerSettings& settings, const QByteArray& recordBytes);
    void writeCrashReport(const QString& reportText);

    static constexpr qint64 kMaxRecentRecordsSize = 1024 * 1024;

private:
    static void writeToConsole(LogLevel level, const QByteArray& recordBytes);
    void logNotice(QtMsgType type, const QString& text);
    void parseMethodFilterRules(const QString& rules);
    bool matchesMethodFilter(const LogEvent& event) const;
    void appendRecentRecord(const QByteArray& recordBytes);
    bool openNewLogFile(const ApplicationLoggerSettings& settings);

    mutable QRecursiveMutex m_mutex;
    ApplicationLoggerSettings m_settings;
    QList<QRegularExpression> m_methodFilter;
    QByteArrayList m_recentRecords;
    qint64 m_recentRecordsSize = 0;
    QFile m_logFile;
};

} // namespace application_logger_impl
