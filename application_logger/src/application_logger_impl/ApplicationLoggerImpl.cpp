#include "application_logger_impl/ApplicationLoggerImpl.h"

#include "PeerRecordLimiter.h"

#include "application_logger_impl/WildcardPattern.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QStandardPaths>
#include <QSysInfo>

#include <algorithm>
#include <cstdio>

namespace application_logger_impl {

namespace {

Q_GLOBAL_STATIC(ApplicationLoggerImpl, g_logger)

const QLatin1StringView kLogFileSuffix(".log");
const QLatin1StringView kCrLf("\r\n");
// How many same-second names ("..._0001.log", "..._0002.log") are tried.
constexpr int kMaxSameSecondFiles = 9999;

// Set while this thread runs the message handler. Qt hands a record logged
// from inside the handler straight to stderr, so the logger's own notices and
// the records of outputRecord() from there are fed to it directly.
thread_local bool t_handlingMessage = false;

// The text Qt's debug stream makes of the items: one space between them,
// strings quoted.
template <typename... Items>
QString debugText(const Items&... items)
{
    QString text;
    {
        QDebug stream(&text);
        (stream << ... << items);
    }
    if (text.endsWith(u' '))
        text.chop(1);
    return text;
}

void restoreDefaultMessageHandler()
{
    qInstallMessageHandler(nullptr);
}

// baseName + ".log", or for a name already taken in the same second
// baseName + "_NNNN.log"; "_" and the padding keep the names of one second
// in creation order when sorted.
QString fileNameWithCounter(const QString& baseName, int counter)
{
    if (counter == 0)
        return baseName + kLogFileSuffix;
    return baseName + u'_' + QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0')) + kLogFileSuffix;
}

// The first counter after every file of this second already in dir, so that
// names keep growing even when older files of the second were deleted.
int firstFreeCounter(const QDir& dir, const QString& baseName)
{
    int next = 0;
    const QStringList names = dir.entryList({baseName + u'*' + kLogFileSuffix}, QDir::Files, QDir::NoSort);
    for (const QString& name : names) {
        if (name == baseName + kLogFileSuffix) {
            next = std::max(next, 1);
            continue;
        }
        const QStringView counter = QStringView(name).sliced(baseName.size()).chopped(kLogFileSuffix.size());
        bool ok = false;
        if (counter.startsWith(u'_')) {
            const int value = counter.sliced(1).toInt(&ok);
            if (ok)
                next = std::max(next, value + 1);
        }
    }
    return next;
}

// Opens a file that did not exist before in dir, named baseName + ".log", or,
// when names of this second are taken, the next counter name.
bool openNewFile(QFile& file, const QDir& dir, const QString& baseName)
{
    for (int counter = firstFreeCounter(dir, baseName); counter <= kMaxSameSecondFiles; ++counter) {
        const QString path =
            QDir::toNativeSeparators(dir.absolutePath() + u'/' + fileNameWithCounter(baseName, counter));
        file.setFileName(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(path))
            return false; // not a name clash: the folder is not writable
    }
    return false;
}

// The names this logger gives its files: a time stamp, an optional
// same-second counter, ".log". Other programs' "*.log" files that share the
// folder are neither listed, counted nor removed.
const QRegularExpression& logFileNamePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d(?:_\\d{4})?\\.log\\z"));
    return pattern;
}

// The crash-report folder is the logger's own: every "*.log" there is a report.
const QRegularExpression& crashReportFileNamePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\.log\\z"));
    return pattern;
}

// This logger's files in dir (those whose names match namePattern), oldest
// first. File times are coarse (a clock tick of some milliseconds), so files
// written within one tick are told apart by name, which orders them as they
// were created: "X.log" < "X_0001.log" < "X_0002.log" < "Y.log".
QFileInfoList logFilesIn(const QDir& dir, const QRegularExpression& namePattern)
{
    QFileInfoList files = dir.entryInfoList({u'*' + kLogFileSuffix}, QDir::Files, QDir::NoSort);
    files.removeIf([&](const QFileInfo& f) { return !namePattern.match(f.fileName()).hasMatch(); });
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime ta = a.lastModified();
        const QDateTime tb = b.lastModified();
        return ta != tb ? ta < tb : a.fileName() < b.fileName();
    });
    return files;
}

// Creates the folder with its missing parents; false for an empty path.
bool makePath(const QString& path)
{
    return !path.isEmpty() && QDir().mkpath(path);
}

QString appDataPath(const QString& subDir)
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return base.isEmpty() ? QString() : base + subDir;
}

} // namespace

ApplicationLoggerImpl::ApplicationLoggerImpl()
    : m_settings(ApplicationLoggerSettings::createNull())
{
    parseMethodFilterRules(QString());
    qRegisterMetaType<LogEvent>("LogEvent");
    // The defaults hold until the application gives its own, which are
    // announced then: a folder of the defaults that the application's
    // settings replace is neither named nor made.
    m_settings = ApplicationLoggerSettings();
    parseMethodFilterRules(m_settings.m_methodFilterRules);
}

ApplicationLoggerImpl::~ApplicationLoggerImpl() = default;

ApplicationLoggerImpl* ApplicationLoggerImpl::processInstance()
{
    if (g_logger.isDestroyed())
        return nullptr;
    ApplicationLoggerImpl* logger = g_logger();
    // Installed once the logger exists, so that its own start-up notices
    // take Qt's default output instead of re-entering its construction.
    static const bool installed = [] {
        qInstallMessageHandler(&ApplicationLoggerImpl::messageHandler);
        qAddPostRoutine(&restoreDefaultMessageHandler);
        return true;
    }();
    Q_UNUSED(installed);
    return logger;
}

void ApplicationLoggerImpl::messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    ApplicationLoggerImpl* logger = processInstance();
    if (logger == nullptr) {
        // Records logged while static objects are destroyed at exit.
        const QByteArray bytes = LogEvent::fromQtMessage(type, context, message).textBytes() + kCrLf.latin1();
        writeToConsole(LogLevel::fromQtMsgType(type), bytes);
        return;
    }
    const bool nested = t_handlingMessage;
    t_handlingMessage = true;
    logger->handleMessage(type, context, message);
    t_handlingMessage = nested;
}

void ApplicationLoggerImpl::outputRecord(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_handlingMessage) {
        if (ApplicationLoggerImpl* logger = processInstance()) {
            logger->handleMessage(type, context, message);
            return;
        }
    }
    qt_message_output(type, context, message);
}

void ApplicationLoggerImpl::logNotice(QtMsgType type, const QString& text)
{
    // The logger's own notices: category "default", no call site.
    const QMessageLogContext noCallSite(nullptr, 0, nullptr, "default");
    if (t_handlingMessage)
        handleMessage(type, noCallSite, text);
    else
        qt_message_output(type, noCallSite, text);
}

void ApplicationLoggerImpl::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Crash reports are written whatever the level and filter, and without
    // the lock: the crashing thread may be the one that holds it.
    const bool isCrashReport =
        type == QtCriticalMsg && context.category != nullptr && qstrcmp(context.category, "crash") == 0;
    if (isCrashReport)
        writeCrashReport(message);

    // Records about a peer's data (a peer scope is alive on this thread) are
    // cut and their repetitions counted instead of output.
    PeerRecordLimiter* limiter = isCrashReport ? nullptr : PeerRecordLimiter::current();
    if (limiter != nullptr) {
        QString limited = message;
        QString leftOutReport;
        if (!limiter->admit(context, &limited, &leftOutReport))
            return;
        const PeerRecordLimiter::Scope unlimited(nullptr);
        if (!leftOutReport.isEmpty())
            handleMessage(QtWarningMsg, QMessageLogContext(), leftOutReport);
        handleMessage(type, context, limited);
        return;
    }

    const LogEvent event = LogEvent::fromQtMessage(type, context, message);

    QMutexLocker locker(&m_mutex);
    if (event.m_level > m_settings.m_logLevel)
        return;
    if (m_settings.m_methodFilterEnabled && !matchesMethodFilter(event))
        return;
    const QByteArray recordBytes = event.textBytes() + kCrLf.latin1();
    if (m_settings.m_consoleOutputEnabled)
        writeToConsole(event.m_level, recordBytes);
    if (m_settings.m_fileOutputEnabled)
        writeToLogFile(m_settings, recordBytes);
    appendRecentRecord(recordBytes);
    Q_EMIT logEvent(event);
}

void ApplicationLoggerImpl::writeToConsole(LogLevel level, const QByteArray& recordBytes)
{
    // No debugger output on this platform: a debugger sees the console.
    if (level <= LogLevel::Warning) {
        std::fwrite(recordBytes.constData(), 1, size_t(recordBytes.size()), stderr);
    } else {
        std::fwrite(recordBytes.constData(), 1, size_t(recordBytes.size()), stdout);
        std::fflush(stdout);
    }
}

ApplicationLoggerSettings ApplicationLoggerImpl::settings() const
{
    QMutexLocker locker(&m_mutex);
    return m_settings;
}

void ApplicationLoggerImpl::setSettings(const ApplicationLoggerSettings& settings)
{
    QMutexLocker locker(&m_mutex);
    if (settings == m_settings)
        return;
    m_settings = settings;
    parseMethodFilterRules(m_settings.m_methodFilterRules);
    logNotice(QtInfoMsg, debugText("Logs write to a log files are: ", m_settings.m_fileOutputEnabled ? "ENABLED" : "DISABLED"));
    if (m_settings.m_fileOutputEnabled)
        logNotice(QtInfoMsg, debugText("Current Logs directory: ", logsDirPath().absolutePath()));
    logNotice(QtInfoMsg, debugText("Current Crash Reports directory: ", crashReportsDirPath().absolutePath()));
}

void ApplicationLoggerImpl::parseMethodFilterRules(const QString& rules)
{
    m_methodFilter.clear();
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = rules.split(lineEnd);
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Anchored at the start only: a rule matches a leading part of the name.
        m_methodFilter.append(QRegularExpression(QStringLiteral("\\A(?:") + wildcardToRegularExpressionPattern(line)
                                                 + u')'));
    }
}

bool ApplicationLoggerImpl::matchesMethodFilter(const LogEvent& event) const
{
    const QString methodName = event.methodName();
    return std::any_of(m_methodFilter.cbegin(), m_methodFilter.cend(),
                       [&](const QRegularExpression& rule) { return rule.match(methodName).hasMatch(); });
}

void ApplicationLoggerImpl::appendRecentRecord(const QByteArray& recordBytes)
{
    m_recentRecords.append(recordBytes);
    m_recentRecordsSize += recordBytes.size();
    while (!m_recentRecords.isEmpty() && m_recentRecordsSize > kMaxRecentRecordsSize)
        m_recentRecordsSize -= m_recentRecords.takeFirst().size();
}

QString ApplicationLoggerImpl::recentLogText(int maxLength) const
{
    QMutexLocker locker(&m_mutex);
    const QByteArray all = m_recentRecords.join();
    if (maxLength < 0 || maxLength >= all.size())
        return QString::fromUtf8(all);
    // The newest bytes, starting at the first whole character.
    qsizetype start = all.size() - maxLength;
    while (start < all.size() && (uchar(all[start]) & 0xC0) == 0x80)
        ++start;
    return QString::fromUtf8(all.constData() + start, all.size() - start);
}

// ---- log files and crash reports -------------------------------------------

QDir ApplicationLoggerImpl::logsDirPath() const
{
    QMutexLocker locker(&m_mutex);
    for (const QString& path : {m_settings.m_logsDirPath, appDataPath(QStringLiteral("/logs"))}) {
        if (makePath(path))
            return QDir(QDir::toNativeSeparators(path));
    }
    return QDir::current();
}

QDir ApplicationLoggerImpl::crashReportsDirPath() const
{
    const QString path = appDataPath(QStringLiteral("/crash_reports"));
    return makePath(path) ? QDir(QDir::toNativeSeparators(path)) : QDir::current();
}

QFileInfoList ApplicationLoggerImpl::logFiles() const
{
    QMutexLocker locker(&m_mutex);
    return logFilesIn(logsDirPath(), logFileNamePattern());
}

QFileInfoList ApplicationLoggerImpl::crashReportFiles() const
{
    QMutexLocker locker(&m_mutex);
    return logFilesIn(crashReportsDirPath(), crashReportFileNamePattern());
}

QString ApplicationLoggerImpl::newCrashReportFileName() const
{
    const QString baseName =
        QStringLiteral("crash-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss"));
    return fileNameWithCounter(baseName, firstFreeCounter(crashReportsDirPath(), baseName));
}

void ApplicationLoggerImpl::removeCrashReports()
{
    const QFileInfoList files = crashReportFiles();
    for (const QFileInfo& file : files)
        QFile::remove(file.absoluteFilePath());
}

void ApplicationLoggerImpl::writeToLogFile(const ApplicationLoggerSettings& settings, const QByteArray& recordBytes)
{
    QMutexLocker locker(&m_mutex);
    if (m_logFile.isOpen() && m_logFile.size() > settings.m_maxLogFileSize)
        m_logFile.close();
    if (!m_logFile.isOpen() && !openNewLogFile(settings))
        return; // this record misses the file; the next one tries again
    if (m_logFile.write(recordBytes) == 0)
        m_logFile.close();
}

bool ApplicationLoggerImpl::openNewLogFile(const ApplicationLoggerSettings& settings)
{
    const QString baseName = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    const QDir dir = logsDirPath();
    if (!openNewFile(m_logFile, dir, baseName))
        return false;
    // Keep at most the configured number of files, the new one among them;
    // the new file is never a candidate, whatever the time stamps say.
    const QString newPath = QFileInfo(m_logFile.fileName()).absoluteFilePath();
    QFileInfoList files = logFilesIn(dir, logFileNamePattern());
    files.removeIf([&](const QFileInfo& f) { return f.absoluteFilePath() == newPath; });
    while (!files.isEmpty() && files.size() + 1 > settings.m_maxLogFilesCount)
        QFile::remove(files.takeFirst().absoluteFilePath());
    return true;
}

void ApplicationLoggerImpl::writeCrashReport(const QString& reportText)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QFile file;
    if (!openNewFile(file, crashReportsDirPath(), QStringLiteral("crash-") + now.toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss"))))
        return;
    const QByteArray parts[] = {
        QByteArrayLiteral("Please, send this crash report to application manufacturer.\r\n\r\n"),
        QString(QStringLiteral("Timestamp: ") + now.toString(Qt::TextDate) + kCrLf).toUtf8(),
        QString(QStringLiteral("Application: ") + QCoreApplication::applicationName() + kCrLf).toUtf8(),
        QString(QStringLiteral("Version: ") + QCoreApplication::applicationVersion() + kCrLf).toUtf8(),
        QString(QStringLiteral("Platform: ") + QSysInfo::prettyProductName() + kCrLf + kCrLf).toUtf8(),
        reportText.toUtf8(),
    };
    // A full disk or a write error keeps the report from being stored: that
    // is told instead of a report that is not there (or cut short).
    bool isWritten = true;
    for (const QByteArray& part : parts) {
        if (file.write(part) != part.size()) {
            isWritten = false;
            break;
        }
    }
    isWritten = file.flush() && isWritten;
    const QString failure = file.errorString();
    file.close();
    if (!isWritten || file.error() != QFileDevice::NoError) {
        logNotice(QtCriticalMsg,
                  debugText("Could not write the Crash Report by path: ", file.fileName(), ":", failure));
        return;
    }
    logNotice(QtDebugMsg, debugText("Wrote new Crash Report by path: ", file.fileName()));
}

} // namespace application_logger_impl
