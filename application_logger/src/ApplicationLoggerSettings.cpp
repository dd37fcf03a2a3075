/*
 * Builds logger settings: the value constructor clamps the size and count limits, createNull gives
 * the placeholder for settings not yet applied, and equality decides whether newly applied
 * settings differ.
 */
#include "ApplicationLoggerSettings.h"

#include <algorithm>

ApplicationLoggerSettings::ApplicationLoggerSettings() = default;

ApplicationLoggerSettings::ApplicationLoggerSettings(bool consoleOutputEnabled, bool fileOutputEnabled,
                                                     LogLevel logLevel, qint64 maxLogFileSize, int maxLogFilesCount,
                                                     bool methodFilterEnabled, const QString& methodFilterRules,
                                                     const QString& logsDirPath)
    : m_consoleOutputEnabled(consoleOutputEnabled)
    , m_fileOutputEnabled(fileOutputEnabled)
    , m_logLevel(logLevel)
    , m_maxLogFileSize(std::clamp(maxLogFileSize, kMinLogFileSize, kMaxLogFileSize))
    , m_maxLogFilesCount(std::clamp(maxLogFilesCount, 1, kMaxLogFilesCount))
    , m_methodFilterEnabled(methodFilterEnabled)
    , m_methodFilterRules(methodFilterRules)
    , m_logsDirPath(logsDirPath)
{
}

ApplicationLoggerSettings ApplicationLoggerSettings::createNull()
{
    ApplicationLoggerSettings s;
    // All output is switched off and both limits are zero, values the clamping value constructor
    // can never produce.
    s.m_isNull = true;
    s.m_consoleOutputEnabled = false;
    s.m_fileOutputEnabled = false;
    s.m_logLevel = LogLevel::Critical;
    s.m_maxLogFileSize = 0;
    s.m_maxLogFilesCount = 0;
    return s;
}

bool operator==(const ApplicationLoggerSettings& a, const ApplicationLoggerSettings& b)
{
    return a.m_consoleOutputEnabled == b.m_consoleOutputEnabled && a.m_fileOutputEnabled == b.m_fileOutputEnabled
        && a.m_logLevel == b.m_logLevel && a.m_maxLogFileSize == b.m_maxLogFileSize
        && a.m_maxLogFilesCount == b.m_maxLogFilesCount && a.m_methodFilterEnabled == b.m_methodFilterEnabled
        && a.m_methodFilterRules == b.m_methodFilterRules && a.m_logsDirPath == b.m_logsDirPath;
}
