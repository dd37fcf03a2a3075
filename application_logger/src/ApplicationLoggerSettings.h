#pragma once

#include "LogLevel.h"

#include <QString>

// What the application logger outputs and where. The constructor from values
// clamps the file size limit into [1 MiB, 1 GiB] and the file count into
// [1, 1024].
class ApplicationLoggerSettings {
public:
    // Console and files on, every level, 1 MiB files, 10 files, no filter.
    ApplicationLoggerSettings();
    ApplicationLoggerSettings(bool consoleOutputEnabled, bool fileOutputEnabled, LogLevel logLevel,
                              qint64 maxLogFileSize, int maxLogFilesCount, bool methodFilterEnabled,
                              const QString& methodFilterRules, const QString& logsDirPath);
    // The logger's placeholder before any settings are applied.
    static ApplicationLoggerSettings createNull();

    bool isNull() const { return m_isNull; }

    // Compares every member except the null flag.
    friend bool operator==(const ApplicationLoggerSettings& a, const ApplicationLoggerSettings& b);

    static constexpr qint64 kMinLogFileSize = 1024 * 1024;
    static constexpr qint64 kMaxLogFileSize = 1024 * 1024 * 1024;
    static constexpr int kMaxLogFilesCount = 1024;

    bool m_isNull = false;
    bool m_consoleOutputEnabled = true;
    bool m_fileOutputEnabled = true;
    LogLevel m_logLevel = LogLevel::Debug;
    qint64 m_maxLogFileSize = kMinLogFileSize;
    int m_maxLogFilesCount = 10;
    bool m_methodFilterEnabled = false;
    QString m_methodFilterRules;
    QString m_logsDirPath;
};
