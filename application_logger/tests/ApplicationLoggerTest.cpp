/*
 * Exercises the application logger two ways: a fixture owns a private ApplicationLoggerImpl
 * writing into a temporary folder and feeds it records through handleMessage or writeToLogFile,
 * while CrashReportTest reaches the process-wide instance through real qCCritical and qInfo calls.
 * A direct connection to logEvent collects each emitted LogEvent, so the file bytes, console
 * output and recent-text buffer are all compared against the same record text. The tests cover
 * level and method filtering, size-based rotation with its file count and same-second names,
 * concurrent writers, the logs-folder fallback and crash reports.
 */
#include "ApplicationLogger.h"
#include "application_logger_impl/ApplicationLoggerImpl.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <TestUtil.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>

using application_logger_impl::ApplicationLoggerImpl;

namespace {

// An unreadable or missing file reads as empty bytes, so it compares as empty rather than aborting
// the test.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A logger of its own per test, writing into a temporary log folder and not
// to the console; records are fed to it the way the message handler does.
class ApplicationLoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_logsDir.isValid());
        apply(fileSettings());
        // DirectConnection runs the lambda inside the emitting call, so m_events already holds the
        // record when log() returns.
        QObject::connect(&m_logger, &ApplicationLogger::logEvent, &m_logger,
                         [this](const LogEvent& e) { m_events.append(e); }, Qt::DirectConnection);
    }

    ApplicationLoggerSettings fileSettings() const
    {
        // Console off, file on, threshold Debug, method filter off; size 0 and count 1024 pass
        // through the constructor, which keeps size at its 1 MiB lower bound.
        return ApplicationLoggerSettings(false, true, LogLevel::Debug, 0, 1024, false, QString(), m_logsDir.path());
    }

    void apply(const ApplicationLoggerSettings& settings)
    {
        test_support::LogCapture quiet; // the notices are not under test here
        m_logger.setSettings(settings);
    }

    void log(QtMsgType type, const char* function, const QString& message)
    {
        m_logger.handleMessage(type, QMessageLogContext("Foo.cpp", 7, function, "default"), message);
    }

    QByteArray allLogBytes() const
    {
        QByteArray all;
        // logFiles lists only this logger's own files, oldest first as later tests check, so
        // concatenating them gives the log in write order.
        for (const QFileInfo& f : m_logger.logFiles())
            all += readFile(f.absoluteFilePath());
        return all;
    }

    QTemporaryDir m_logsDir;
    ApplicationLoggerImpl m_logger;
    QList<LogEvent> m_events;
};

TEST_F(ApplicationLoggerTest, RecordGoesToFileBufferAndSignal)
{
    log(QtWarningMsg, "void ns::Foo::bar(int)", "hello \u00e4");
    ASSERT_EQ(m_events.size(), 1);
    // File and buffer hold the signal's record text followed by CRLF, so that text is the
    // reference for both.
    const QByteArray expected = m_events[0].textBytes() + "\r\n";
    // From "void ns::Foo::bar(int)" the record keeps only "Foo::bar", then ":7"; the "ä" is
    // written as its two UTF-8 bytes.
    EXPECT_TRUE(expected.endsWith(" WARNING Foo::bar:7 - hello \xc3\xa4\r\n"));
    EXPECT_EQ(allLogBytes(), expected);
    EXPECT_EQ(m_logger.recentLogText(-1), QString::fromUtf8(expected));
    EXPECT_EQ(m_logger.logFiles().size(), 1);
    // Comparing absolute forms keeps the check independent of how the temporary path was spelled.
    EXPECT_EQ(m_logger.logFiles()[0].absolutePath(), QFileInfo(m_logsDir.path()).absoluteFilePath());
}

TEST_F(ApplicationLoggerTest, ConsoleSplitsByLevel)
{
    ApplicationLoggerSettings s = fileSettings();
    s.m_consoleOutputEnabled = true;
    s.m_fileOutputEnabled = false;
    apply(s);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Debug and Info go to stdout, Warning and Critical to stderr, each followed by CRLF; with
    // file output off no log file is created.
    log(QtDebugMsg, "void A::b()", "to-out-debug");
    log(QtInfoMsg, "void A::b()", "to-out-info");
    log(QtWarningMsg, "void A::b()", "to-err-warning");
    log(QtCriticalMsg, "void A::b()", "to-err-critical");
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
    EXPECT_EQ(out, m_events[0].text() + "\r\n" + m_events[1].text() + "\r\n");
    EXPECT_EQ(err, m_events[2].text() + "\r\n" + m_events[3].text() + "\r\n");
    EXPECT_TRUE(m_logger.logFiles().isEmpty());
}

TEST_F(ApplicationLoggerTest, LevelAboveThresholdIsDroppedEverywhere)
{
    ApplicationLoggerSettings s = fileSettings();
    s.m_logLevel = LogLevel::Warning;
    apply(s);
    // With threshold Warning only Warning and Critical pass; Info and Debug produce no event, no
    // file bytes and no buffer text.
    log(QtInfoMsg, "void A::b()", "info");
    log(QtDebugMsg, "void A::b()", "debug");
    log(QtWarningMsg, "void A::b()", "warning");
    log(QtCriticalMsg, "void A::b()", "critical");
    ASSERT_EQ(m_events.size(), 2);
    EXPECT_EQ(m_events[0].m_message, "warning");
    EXPECT_EQ(m_events[1].m_message, "critical");
    EXPECT_FALSE(allLogBytes().contains("info"));
    EXPECT_FALSE(m_logger.recentLogText(-1).contains("debug"));
}

TEST_F(ApplicationLoggerTest, MethodFilterRules)
{
    // Rules are one wildcard per line, split at CRLF, CR or LF; blank and "#" lines add nothing. A
    // rule is matched case-sensitively against the start of the method name with return type and
    // namespace removed, so "Foo*" passes "Foo::bar" but not "XFoo::a" or "Bar::foo", and an empty
    // rule set passes nothing while the filter is on.
    const struct {
        const char* rules;
        const char* methodSignature;
        bool output;
    } cases[] = {
        {"# comment\n\nFoo*", "void Foo::bar()", true},
        {"# comment\n\nFoo*", "void ns::Bar::foo()", false},
        {"# comment\n\nFoo*", "void XFoo::a()", false},
        {"", "void Foo::bar()", false},
        {"Foo", "void Foo::bar()", true}, // a rule matches a leading part
        {"foo", "void Foo::bar()", false}, // case-sensitive
        {"Foo::b?r", "void Foo::bar()", true},
        {"Foo::b?r", "void Foo::br()", false},
        {"Foo::[bc]ar", "void Foo::car()", true},
        {"Foo::[bc]ar", "void Foo::dar()", false},
        {"Foo::[^b]ar", "void Foo::bar()", false},
        {"Foo::[^b]ar", "void Foo::car()", true},
        {"*::run", "void ns::Worker::run()", true},
        {"A.b", "void Axb::c()", false}, // regex characters match themselves
        {"A+b", "void A+b::c()", true},
        {"[x", "void [x::c()", true}, // a bracket without its end is literal
        {"  # not a comment", "void Foo::bar()", false},
        {"A*\r\nB*\rC*\nD*", "void C::x()", true},
        {"A*\r\nB*\rC*\nD*", "void D::x()", true},
        {"A*\r\nB*\rC*\nD*", "void E::x()", false},
    };
    for (const auto& c : cases) {
        ApplicationLoggerSettings s = fileSettings();
        s.m_methodFilterEnabled = true;
        s.m_methodFilterRules = QString::fromUtf8(c.rules);
        apply(s);
        // Cleared after apply so each case counts only its own record.
        m_events.clear();
        log(QtInfoMsg, c.methodSignature, "m");
        EXPECT_EQ(m_events.size(), c.output ? 1 : 0) << c.rules << " / " << c.methodSignature;
    }
}

TEST_F(ApplicationLoggerTest, EqualSettingsLogNoNotices)
{
    test_support::LogCapture capture;
    ApplicationLoggerSettings same = fileSettings();
    // A copy differing only in the null flag equals the current settings, so setSettings logs
    // nothing for it.
    same.m_isNull = true;
    m_logger.setSettings(same);
    EXPECT_TRUE(capture.messages().isEmpty());

    ApplicationLoggerSettings other = fileSettings();
    other.m_logLevel = LogLevel::Info;
    m_logger.setSettings(other);
    const QString dir = QFileInfo(m_logsDir.path()).absoluteFilePath();
    // A real change logs three notices in order: file output state, logs folder and crash reports
    // folder.
    EXPECT_EQ(capture.messages().value(0), "Logs write to a log files are:  ENABLED");
    EXPECT_EQ(capture.messages().value(1), "Current Logs directory:  \"" + dir + "\"");
    EXPECT_TRUE(capture.messages().value(2).startsWith("Current Crash Reports directory:  \""));
    EXPECT_EQ(m_logger.settings().m_logLevel, LogLevel::Info);

    capture.clear();
    other.m_fileOutputEnabled = false;
    m_logger.setSettings(other);
    // With file output off only two notices appear, the first reporting DISABLED.
    ASSERT_EQ(capture.messages().size(), 2);
    EXPECT_EQ(capture.messages().value(0), "Logs write to a log files are:  DISABLED");
}

TEST_F(ApplicationLoggerTest, RecentRecordsBuffer)
{
    EXPECT_EQ(m_logger.recentLogText(-1), "");
    log(QtInfoMsg, "void A::b()", "first");
    log(QtInfoMsg, "void A::b()", "second \u00e4\u00e4");
    const QString all = m_logger.recentLogText(-1);
    // maxLength counts UTF-8 bytes from the end: -1 returns everything, 0 nothing, and a length
    // above what is held returns everything.
    EXPECT_EQ(m_logger.recentLogText(0), "");
    EXPECT_EQ(m_logger.recentLogText(100000), all);
    // The newest bytes; a cut inside "ä" moves to the next whole character.
    EXPECT_EQ(m_logger.recentLogText(6), "\u00e4\u00e4\r\n");
    EXPECT_EQ(m_logger.recentLogText(5), "\u00e4\r\n");
    EXPECT_EQ(m_logger.recentLogText(4), "\u00e4\r\n");

    // A single record larger than the buffer leaves it empty.
    log(QtInfoMsg, "void A::b()", QString(ApplicationLoggerImpl::kMaxRecentRecordsSize, u'x'));
    EXPECT_EQ(m_logger.recentLogText(-1), "");
    // The oldest records go first once the buffer is full.
    const QString half(ApplicationLoggerImpl::kMaxRecentRecordsSize / 2 - 100, u'y');
    log(QtInfoMsg, "void A::b()", "one" + half);
    log(QtInfoMsg, "void A::b()", "two" + half);
    log(QtInfoMsg, "void A::b()", "three" + half);
    const QString text = m_logger.recentLogText(-1);
    EXPECT_FALSE(text.contains(" - one"));
    EXPECT_TRUE(text.contains(" - two"));
    EXPECT_TRUE(text.contains(" - three"));
}

TEST_F(ApplicationLoggerTest, RotatesBySizeAndKeepsMaxFileCount)
{
    ApplicationLoggerSettings s = fileSettings();
    s.m_maxLogFileSize = 1000; // below the clamp, to rotate often
    s.m_maxLogFilesCount = 3;
    apply(s);
    // Every record is 100 bytes; replacing the first four with 1000 + i keeps that size and
    // numbers the records 1000 to 1099.
    const QByteArray record = QByteArray(98, 'r') + "\r\n";
    QList<QByteArray> written;
    // 100 records make 10,000 bytes; at about ten records per 1000-byte file this forces several
    // rotations, and only the newest three files remain.
    for (int i = 0; i < 100; ++i) {
        QByteArray numbered = record;
        numbered.replace(0, 4, QByteArray::number(1000 + i));
        m_logger.writeToLogFile(s, numbered);
        written.append(numbered);
    }
    const QFileInfoList files = m_logger.logFiles();
    ASSERT_EQ(files.size(), 3);
    QByteArray kept;
    for (const QFileInfo& f : files) {
        // The bound lets a file pass the limit by at most one record.
        EXPECT_LE(f.size(), 1000 + record.size());
        kept += readFile(f.absoluteFilePath());
    }
    // The kept files hold the newest records, in order, none lost in between;
    // several files started within one second and got distinct names.
    EXPECT_TRUE(written.join().endsWith(kept)) << [&] {
        QString d;
        for (const QFileInfo& f : files)
            d += f.fileName() + " " + f.lastModified().toString("ss.zzz") + " " + QString::fromUtf8(readFile(f.absoluteFilePath()).left(4)) + QString::number(f.size()) + "\n";
        return d.toStdString();
    }();
    // Even if the newest file is nearly empty, the two full files before it hold at least 2000
    // bytes.
    EXPECT_GE(kept.size(), 2000);
    EXPECT_TRUE(kept.endsWith(written.last()));
}

TEST_F(ApplicationLoggerTest, SingleFileCountLeavesOnlyTheNewFile)
{
    ApplicationLoggerSettings s = fileSettings();
    s.m_maxLogFileSize = 100;
    s.m_maxLogFilesCount = 1;
    apply(s);
    for (int i = 0; i < 10; ++i) {
        // Each 152-byte record is over the 100-byte limit; after every write the one remaining
        // file holds only that record, so the record went into a new file and count 1 removed the
        // older one.
        m_logger.writeToLogFile(s, QByteArray(150, 'a' + i) + "\r\n");
        const QFileInfoList files = m_logger.logFiles();
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(readFile(files[0].absoluteFilePath()), QByteArray(150, 'a' + i) + "\r\n");
    }
}

TEST_F(ApplicationLoggerTest, SameSecondNamesGetACounter)
{
    ApplicationLoggerSettings s = fileSettings();
    s.m_maxLogFileSize = 10;
    apply(s);
    // Stand-ins for files started this very second.
    const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd-hh-mm-ss");
    for (const QString& name : QStringList{stamp + ".log", stamp + "_0001.log"}) {
        QFile f(m_logsDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Size 10 makes this short record overflow whatever file is current, and all listed files
    // together still hold just this one record.
    m_logger.writeToLogFile(s, "record\r\n");
    QStringList names;
    QByteArray content;
    for (const QFileInfo& f : m_logger.logFiles()) {
        names.append(f.fileName());
        content += readFile(f.absoluteFilePath());
    }
    EXPECT_EQ(content, "record\r\n");
    const QString now = QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd-hh-mm-ss");
    // The counter is only checked when the clock is still in the same second, since a new second
    // gives an unnumbered name.
    if (now == stamp) {
        EXPECT_TRUE(names.contains(stamp + "_0002.log")) << names.join(',').toStdString();
    }
}

TEST_F(ApplicationLoggerTest, EqualTimesListInCreationOrder)
{
    // Same-second files written within one millisecond.
    const QDateTime time = QDateTime::currentDateTimeUtc().addSecs(-60);
    const QString base = time.toString("yyyy-MM-dd-hh-mm-ss");
    // Counters are four digits, so _0010 follows _0002; with equal modification times the listing
    // still comes out in that creation order.
    const QStringList created = {base + ".log", base + "_0001.log", base + "_0002.log", base + "_0010.log", base + "_0011.log"};
    for (const QString& name : created) {
        QFile f(m_logsDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    QStringList listed;
    for (const QFileInfo& f : m_logger.logFiles())
        listed.append(f.fileName());
    EXPECT_EQ(listed, created);

    // A rotation deletes the oldest of them first.
    ApplicationLoggerSettings s = fileSettings();
    // Five old files plus the newly written one exceed count 3, so the three oldest go: _0010 and
    // _0011 remain first and the new file last.
    s.m_maxLogFilesCount = 3;
    apply(s);
    m_logger.writeToLogFile(s, "new\r\n");
    listed.clear();
    for (const QFileInfo& f : m_logger.logFiles())
        listed.append(f.fileName());
    ASSERT_EQ(listed.size(), 3);
    EXPECT_EQ(listed.mid(0, 2), created.mid(3, 2));
}

TEST_F(ApplicationLoggerTest, RotationLeavesOtherProgramsLogsAlone)
{
    // Other programs' logs in the same folder, older than any of ours, and
    // names close to ours that this logger never makes.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-1);
    QStringList others;
    for (int i = 0; i < 60; ++i)
        others.append(QStringLiteral("otherapp-%1.log").arg(i));
    // Names that differ from the logger's pattern only by a double extension, a prefix, a short
    // counter or a suffix must not be treated as its own.
    others << "2020-01-01-00-00-00.log.log" << "x2020-01-01-00-00-00.log" << "2020-01-01-00-00-00_1.log"
           << "2020-01-01-00-00-00-extra.log";
    for (const QString& name : others) {
        QFile f(m_logsDir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs\n");
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // One file of ours from before, the oldest of our own.
    const QString ownOld = old.toString("yyyy-MM-dd-hh-mm-ss") + ".log";
    {
        QFile f(m_logsDir.filePath(ownOld));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }

    ApplicationLoggerSettings s = fileSettings();
    s.m_maxLogFileSize = 100;
    s.m_maxLogFilesCount = 3;
    apply(s);
    // Ten 152-byte records over a 100-byte limit force repeated rotations; each deletion chooses
    // among the logger's own names only, so ownOld goes while same-aged foreign files stay.
    for (int i = 0; i < 10; ++i)
        m_logger.writeToLogFile(s, QByteArray(150, 'a' + i) + "\r\n");

    for (const QString& name : others)
        EXPECT_EQ(readFile(m_logsDir.filePath(name)), "theirs\n") << name.toStdString();
    const QFileInfoList own = m_logger.logFiles();
    EXPECT_EQ(own.size(), 3);
    EXPECT_FALSE(QFile::exists(m_logsDir.filePath(ownOld)));
    for (const QFileInfo& f : own)
        EXPECT_FALSE(others.contains(f.fileName())) << f.fileName().toStdString();
}

TEST_F(ApplicationLoggerTest, ThreadsLoggingAtOnceKeepEveryRecordWhole)
{
    ApplicationLoggerSettings s = fileSettings();
    s.m_maxLogFileSize = 16 * 1024; // many rotations while the threads run
    apply(s);
    constexpr int kThreads = 8;
    constexpr int kRecords = 400;
    std::atomic<int> started{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread spins until all eight have started, so their logging overlaps as much as
        // possible.
        threads.emplace_back(QThread::create([this, t, &started] {
            ++started;
            while (started < kThreads) {
            }
            for (int r = 0; r < kRecords; ++r)
                log(QtInfoMsg, "void Worker::run()", QStringLiteral("t%1-r%2-").arg(t).arg(r) + QString(60, u'z'));
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(60000));

    // Splitting at LF leaves the CR at each line's end, which the pattern expects.
    const QList<QByteArray> lines = allLogBytes().split('\n');
    QSet<QString> seen;
    // Each line must be one whole record, and every thread/record tag must appear once: 8 × 400 =
    // 3200.
    const QRegularExpression format(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d INFO Worker::run:7 - (t\\d+-r\\d+)-z{60}\r$"));
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QRegularExpressionMatch m = format.match(QString::fromUtf8(line));
        ASSERT_TRUE(m.hasMatch()) << line.constData();
        seen.insert(m.captured(1));
    }
    EXPECT_EQ(seen.size(), kThreads * kRecords);
    EXPECT_EQ(m_events.size(), kThreads * kRecords);
    // About 3200 records of roughly 100 bytes fill some 330 KB, about twenty 16 KiB files, all
    // kept under the count of 1024.
    EXPECT_GT(m_logger.logFiles().size(), 1);
}

TEST_F(ApplicationLoggerTest, FallsBackToAppDataLogsFolder)
{
    ApplicationLoggerSettings s = fileSettings();
    // An empty logs path falls back to AppDataLocation plus "/logs"; the checks expect
    // XDG_DATA_HOME to be set and that folder to lie under it.
    s.m_logsDirPath.clear();
    apply(s);
    EXPECT_EQ(m_logger.logsDirPath().absolutePath(),
              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/logs");
    EXPECT_TRUE(qEnvironmentVariable("XDG_DATA_HOME").size() > 0);
    EXPECT_TRUE(m_logger.logsDirPath().absolutePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

// ---- the process-wide logger and crash reports -----------------------------

class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shared process logger keeps state across tests, so old reports are cleared first and
        // TearDown restores the settings found here.
        m_logger = ApplicationLogger::instance();
        ASSERT_NE(m_logger, nullptr);
        m_logger->removeCrashReports();
        ASSERT_TRUE(m_logger->crashReportFiles().isEmpty());
        m_previous = m_logger->settings();
    }
    void TearDown() override { m_logger->setSettings(m_previous); }

    ApplicationLogger* m_logger = nullptr;
    ApplicationLoggerSettings m_previous;
};

TEST_F(CrashReportTest, CrashRecordWritesReportEvenWhenDropped)
{
    const QLoggingCategory crash("crash");
    QCoreApplication::setApplicationVersion("9.1.2.3");
    // Debug lets the critical record through and Fatal drops it; the report is written in both
    // cases, but only with Debug does its notice reach the recent text.
    for (const LogLevel level : {LogLevel::Debug, LogLevel::Fatal}) {
        ApplicationLoggerSettings s = m_previous;
        s.m_logLevel = level;
        s.m_fileOutputEnabled = false;
        m_logger->setSettings(s);
        m_logger->removeCrashReports();
        // Only text after this point counts, since the shared buffer holds earlier records.
        const qsizetype recentBefore = m_logger->recentLogText(-1).size();
        // A critical record in category "crash" produces a report: a header with timestamp,
        // application name, version and platform, a blank line, then the message unchanged.
        qCCritical(crash, "Thread crashed\nframe 1\nframe 2\n");
        const QFileInfoList files = m_logger->crashReportFiles();
        ASSERT_EQ(files.size(), 1);
        EXPECT_TRUE(files[0].fileName().startsWith("crash-"));
        EXPECT_TRUE(files[0].fileName().endsWith(".log"));
        const QByteArray content = readFile(files[0].absoluteFilePath());
        EXPECT_TRUE(content.startsWith("Please, send this crash report to application manufacturer.\r\n\r\nTimestamp: "));
        EXPECT_TRUE(content.contains(QByteArray("\r\nApplication: " + QCoreApplication::applicationName().toUtf8() + "\r\n")));
        EXPECT_TRUE(content.contains("\r\nVersion: 9.1.2.3\r\nPlatform: "));
        EXPECT_TRUE(content.endsWith("\r\n\r\nThread crashed\nframe 1\nframe 2\n"));
        // The notice about the report is a record of the logger like any other.
        const QString notice = " DEBUG :0 - Wrote new Crash Report by path:  \"" + files[0].absoluteFilePath() + "\"\r\n";
        EXPECT_EQ(m_logger->recentLogText(-1).mid(recentBefore).contains(notice), level == LogLevel::Debug);
    }
}

// A report that cannot be stored whole (here the process may not write more
// than a few bytes into a file, as on a full disk) is told as a failure, not
// as a report written.
TEST_F(CrashReportTest, AReportThatCannotBeWrittenIsToldAsAFailure)
{
    const QLoggingCategory crash("crash");
    ApplicationLoggerSettings s = m_previous;
    s.m_logLevel = LogLevel::Debug;
    s.m_fileOutputEnabled = false;
    m_logger->setSettings(s);
    const qsizetype recentBefore = m_logger->recentLogText(-1).size();

    rlimit previousLimit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    // SIGXFSZ is ignored and the file size capped at 20 bytes, so an oversized write fails with an
    // error instead of ending the process; both are restored right after the single record.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit smallLimit = previousLimit;
    smallLimit.rlim_cur = 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &smallLimit), 0);
    qCCritical(crash, "Thread crashed\nframe 1\nframe 2\n");
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    signal(SIGXFSZ, previousHandler);

    const QString recent = m_logger->recentLogText(-1).mid(recentBefore);
    EXPECT_FALSE(recent.contains("Wrote new Crash Report")) << recent.toStdString();
    EXPECT_TRUE(recent.contains(" CRITICAL :0 - Could not write the Crash Report by path: ")) << recent.toStdString();
}

TEST_F(CrashReportTest, SameSecondReportsAllKeptAndListedOldestFirst)
{
    const QLoggingCategory crash("crash");
    // Three reports written in quick succession still get three distinct names.
    for (int i = 0; i < 3; ++i)
        qCCritical(crash, "report %d", i);
    const QFileInfoList files = m_logger->crashReportFiles();
    ASSERT_EQ(files.size(), 3);
    QSet<QString> names;
    QSet<QByteArray> reports;
    for (const QFileInfo& f : files) {
        names.insert(f.fileName());
        // The report ends with the message, so its last line tells which report a file holds.
        reports.insert(readFile(f.absoluteFilePath()).split('\n').last());
    }
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(reports, QSet<QByteArray>({"report 0", "report 1", "report 2"}));
    // A freshly proposed name matches none of the reports already written.
    EXPECT_FALSE(m_logger->crashReportFiles().contains(QFileInfo(m_logger->crashReportsDirPath().filePath(
        m_logger->newCrashReportFileName()))));
}

TEST_F(CrashReportTest, RemoveDeletesOnlyReportFiles)
{
    const QLoggingCategory crash("crash");
    qCCritical(crash, "boom");
    const QDir dir = m_logger->crashReportsDirPath();
    // A file that is not a report, in the same folder, is neither listed as a report nor removed.
    QFile other(dir.filePath("notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_EQ(m_logger->crashReportFiles().size(), 1);
    m_logger->removeCrashReports();
    EXPECT_TRUE(m_logger->crashReportFiles().isEmpty());
    EXPECT_TRUE(QFile::exists(dir.filePath("notes.txt")));
    QFile::remove(dir.filePath("notes.txt"));
}

TEST_F(CrashReportTest, ProcessLoggerHandlesRealCallSites)
{
    QList<LogEvent> events;
    const QMetaObject::Connection c = QObject::connect(
        m_logger, &ApplicationLogger::logEvent, m_logger, [&](const LogEvent& e) { events.append(e); },
        Qt::DirectConnection);
    ApplicationLoggerSettings s = m_previous;
    s.m_fileOutputEnabled = false;
    m_logger->setSettings(s);
    events.clear();
    // QDebug quotes the QString and writes its line break as the two characters backslash and n.
    qInfo() << "line" << QString("a\nb");
    QObject::disconnect(c);
    ASSERT_EQ(events.size(), 1);
    // The method name comes from the real function signature, here the class gtest generates for
    // this test.
    EXPECT_EQ(events[0].methodName(), "CrashReportTest_ProcessLoggerHandlesRealCallSites_Test::TestBody");
    EXPECT_EQ(events[0].m_category, "default");
    // The escape stays: a line break in a value never starts a line of its own.
    EXPECT_TRUE(events[0].text().endsWith(" - line \"a\\nb\"")) << events[0].text().toStdString();
    EXPECT_TRUE(m_logger->recentLogText(-1).endsWith(events[0].text() + "\r\n"));
}

} // namespace
