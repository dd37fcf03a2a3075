// Crashes run in a child process (the crash helper), which hands its report to
// a handler that writes it between markers to standard output.

#include "execution_monitor_impl/FaultCodes.h"

#include "TestUtil.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>

#include <gtest/gtest.h>

using namespace execution_monitor_impl;

namespace {

// Everything one run of the crash helper left behind: how it ended, its standard output and error,
// and each report cut out of the output.
struct HelperRun {
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = 0;
    QString output;
    QString errors;
    QStringList reports;
};

// Runs the crash helper with the given arguments and environment and waits for it to end. A helper
// still running after 120 seconds is killed and the test records a failure, but its output is
// still collected and parsed.
HelperRun runCrashHelper(const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(test_support::besideTestProgram(EXECUTION_MONITOR_CRASH_HELPER), arguments);
    HelperRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "crash helper did not end";
    }
    run.exitStatus = process.exitStatus();
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    // Each report sits between an opening and a closing marker line. The lazy match, with dot
    // matching newlines, takes multi-line reports one at a time, so two reports in one output give
    // two entries rather than one match spanning both.
    const QRegularExpression report("<<<CRASH REPORT\n(.*?)\nCRASH REPORT>>>\n",
                                    QRegularExpression::DotMatchesEverythingOption);
    for (auto it = report.globalMatch(run.output); it.hasNext();)
        run.reports.append(it.next().captured(1));
    return run;
}

// Known only once the application object exists, so not at static initialisation.
QString helperPath()
{
    return test_support::besideTestProgram(EXECUTION_MONITOR_CRASH_HELPER);
}

} // namespace

// Each mode makes the helper fault in its own way. The run must end by the fault's signal and
// leave exactly one report. That report must begin with the fault's text and the thread name, end
// with the fixed closing sentence, and list the faulting function first.
TEST(ExecutionMonitorCrashTest, FaultOnMonitoredThreadIsReportedAndEndsTheProcessByItsSignal)
{
    struct Case {
        const char* mode;
        QString threadName;
        quint32 fault;
        int signal;
        QString symbol; // the faulting frame
    };
    // Simulated crashes fault inside the monitor's own simulator function, so that function is the
    // first frame rather than the helper code that called it.
    const QString simulator = "ExecutionMonitor::simulateCrashInCurrentThread()";
    const Case cases[] = {
        {"main-thread", "Main Thread", AccessViolation, SIGSEGV, simulator},
        {"worker-thread", "ExecutionMonitorCrashSimulatorWorkerThread", AccessViolation, SIGSEGV, simulator},
        {"monitored-thread", "MonitoredThread", AccessViolation, SIGSEGV, simulator},
        {"stack-overflow", "Main Thread", StackOverflow, SIGSEGV, "crashHelperRecurse(int)"},
        {"breakpoint", "Main Thread", Breakpoint, SIGTRAP, "crashHelperBreakpoint()"},
        {"illegal-instruction", "Main Thread", IllegalInstruction, SIGILL, "crashHelperIllegalInstruction()"},
        {"divide-by-zero", "Main Thread", IntegerDivideByZero, SIGFPE, "crashHelperDivideByZero()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const HelperRun run = runCrashHelper({c.mode});
        // A process killed by a signal shows as CrashExit, and its exit code is that signal's
        // number, for example SIGSEGV for an access violation.
        EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
        EXPECT_EQ(run.exitCode, c.signal);
        // ASSERT stops the test before first() could be read from an empty list; the message
        // carries the full output and errors for diagnosis.
        ASSERT_EQ(run.reports.size(), 1) << run.output.toStdString() << run.errors.toStdString();
        const QString& report = run.reports.first();

        const QString head = "Unable to continue because of a hardware or system error:\n\n\"" + exceptionCodeText(c.fault)
                             + "\"\n\nThread: " + c.threadName + "\n\nCall stack:\n";
        EXPECT_TRUE(report.startsWith(head)) << report.toStdString();
        const QString tail = "\n\nSorry, but this error is unrecoverable, application will be closed.";
        EXPECT_TRUE(report.endsWith(tail)) << report.toStdString();

        // The frames are the text between head and tail, one per line. For example, a report of
        // 100 characters with a head of 40 and a tail of 20 gives mid(40, 40).
        const QStringList frames = report.mid(head.size(), report.size() - head.size() - tail.size()).split('\n');
        // The stack-overflow case recurses deeply, so this checks that the call stack in the
        // report stays bounded rather than listing every frame.
        EXPECT_LE(frames.size(), 150);
        // The walk starts at the faulting point.
        EXPECT_EQ(frames.value(0), helperPath() + " - " + c.symbol);
    }
}

// With --no-handler, the report is not written between markers and instead reaches standard error
// as a quoted log text. Its newlines and inner quotes show there as escaped characters.
TEST(ExecutionMonitorCrashTest, WithoutHandlerTheReportIsLoggedAsQuotedText)
{
    const HelperRun run = runCrashHelper({"main-thread", "--no-handler"});
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGSEGV);
    EXPECT_TRUE(run.reports.isEmpty());
    // In this C++ literal, \\n matches a backslash followed by n, and \\\" matches a backslash
    // followed by a quote, which is how the escaped text appears inside the logged quotes.
    EXPECT_TRUE(run.errors.contains("\"Unable to continue because of a hardware or system error:\\n\\n\\\"The thread "
                                    "tried to read from"))
        << run.errors.toStdString();
    EXPECT_TRUE(run.errors.contains("Thread: Main Thread")) << run.errors.toStdString();
}

// The unmonitored mode faults on a thread with no current monitor. The fault handler then passes
// the signal on to the former action or the default, so no report or report text appears.
TEST(ExecutionMonitorCrashTest, FaultOnThreadOutsideTheMonitorTakesItsOrdinaryCourse)
{
    const HelperRun run = runCrashHelper({"unmonitored"});
    EXPECT_TRUE(run.reports.isEmpty());
    // Killed by the signal, or ended by the sanitizer's own fault report.
    EXPECT_TRUE(run.exitStatus == QProcess::CrashExit || run.exitCode != 0);
    EXPECT_FALSE(run.errors.contains("Unable to continue"));
}

// Two threads fault together. Only the thread that claims the reporting slot first writes a
// report; the other waits in pause until the process ends. So exactly one report appears, here
// naming MonitoredThread.
TEST(ExecutionMonitorCrashTest, FaultsOnTwoThreadsAtOnceGiveOneReport)
{
    const HelperRun run = runCrashHelper({"two-threads"});
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGSEGV);
    ASSERT_EQ(run.reports.size(), 1) << run.output.toStdString();
    EXPECT_TRUE(run.reports.first().contains("\n\nThread: MonitoredThread\n\n"));
}

// The handler faults after printing its first marker line. A second fault on the reporting thread
// ends the process by SIGSEGV at once, so only that line reaches standard output.
TEST(ExecutionMonitorCrashTest, FaultWhileReportingEndsTheProcessAtOnce)
{
    const HelperRun run = runCrashHelper({"fault-in-report"});
    EXPECT_EQ(run.output, "<<<HANDLER\n");
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGSEGV);
}

// The handler never returns. The alarm started when reporting begins raises SIGALRM after the time
// limit, and with SIGALRM's default action the process dies with that signal as its exit code.
TEST(ExecutionMonitorCrashTest, ReportThatNeverEndsIsCutByTheTimeLimit)
{
    const HelperRun run = runCrashHelper({"hang-in-report"});
    EXPECT_EQ(run.output, "<<<HANDLER\n");
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(run.exitCode, SIGALRM);
}

namespace {

// The files with the ".log" suffix under the application-data folder's subfolder.
QStringList logFilesUnder(const QString& dataHome, const QString& folderName)
{
    QStringList files;
    // Searches every subfolder, so the layout below dataHome need not be known; only the name of
    // the file's direct parent folder is matched.
    for (QDirIterator it(dataHome, {"*.log"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QFileInfo file(it.next());
        if (file.dir().dirName() == folderName)
            files.append(file.absoluteFilePath());
    }
    return files;
}

// Reads the whole file as UTF-8. An unreadable file gives an empty string, which then fails the
// content checks instead of stopping the test.
QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// With --logger, the helper runs with the application logger. Each case points the data folder at
// its own temporary XDG_DATA_HOME, then expects exactly one crash-report file there plus a
// critical record in the log files.
TEST(ExecutionMonitorCrashTest, CrashReportReachesTheApplicationLoggersCrashReportFile)
{
    // The fault may also strike while the thread is inside the logger's
    // message handler, where Qt hands further records to stderr only.
    struct Case {
        const char* mode;
        QString threadName;
        quint32 fault;
        QString firstFrame; // empty: wherever the stack ran out
    };
    const QString simulator = helperPath() + " - ExecutionMonitor::simulateCrashInCurrentThread()";
    const Case cases[] = {
        {"main-thread", "Main Thread", AccessViolation, simulator},
        {"monitored-thread", "MonitoredThread", AccessViolation, simulator},
        {"fault-in-log-receiver", "Main Thread", AccessViolation, simulator},
        {"stack-overflow-while-logging", "Main Thread", StackOverflow, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh folder per case keeps files from earlier cases from being counted.
        QTemporaryDir dataHome;
        ASSERT_TRUE(dataHome.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // On Linux, Qt places application data under XDG_DATA_HOME, so the logger's folders land
        // inside the temporary folder.
        environment.insert("XDG_DATA_HOME", dataHome.path());
        const HelperRun run = runCrashHelper({c.mode, "--logger"}, environment);
        EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
        EXPECT_EQ(run.exitCode, SIGSEGV);
        EXPECT_TRUE(run.errors.contains("CRITICAL")) << run.errors.toStdString();

        const QStringList files = logFilesUnder(dataHome.path(), "crash_reports");
        // On failure, shows the last 4000 characters of standard error.
        ASSERT_EQ(files.size(), 1) << run.errors.right(4000).toStdString();
        // The file name is crash- followed by hyphen-joined groups of digits: two groups of two,
        // one of four, three of two, then .log.
        EXPECT_TRUE(QRegularExpression("^crash-\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d\\.log$")
                        .match(QFileInfo(files.first()).fileName())
                        .hasMatch());
        const QString content = fileText(files.first());

        // The file's header lines end in CRLF, while the report body below them keeps plain
        // newlines.
        EXPECT_TRUE(content.startsWith("Please, send this crash report to application manufacturer.\r\n\r\n"
                                       "Timestamp: "))
            << content.toStdString();
        EXPECT_TRUE(content.contains("\r\nApplication: execution_monitor_crash_helper\r\nVersion: 9.1.2\r\n"
                                     "Platform: "));
        // The report body starts after the blank line that follows the Platform line: indexOf
        // finds the CRLF CRLF after it, and +4 skips those four characters.
        const qsizetype reportStart = content.indexOf("\r\n\r\n", content.indexOf("\r\nPlatform: ")) + 4;
        const QString report = content.mid(reportStart);
        // For stack overflow, firstFrame is empty, so this check ends at the Call stack line
        // whatever frame comes first.
        EXPECT_TRUE(report.startsWith("Unable to continue because of a hardware or system error:\n\n\""
                                      + exceptionCodeText(c.fault) + "\"\n\nThread: " + c.threadName
                                      + "\n\nCall stack:\n" + c.firstFrame))
            << report.toStdString();
        EXPECT_TRUE(report.endsWith("\n\nSorry, but this error is unrecoverable, application will be closed."));

        // The record also reached the log file as a critical record.
        QString logText;
        // Joins every .log file under logs, since the record may be in any of them.
        for (const QString& logFile : logFilesUnder(dataHome.path(), "logs"))
            logText += fileText(logFile);
        const qsizetype recordAt = logText.indexOf("Unable to continue because of a hardware or system error:");
        ASSERT_GE(recordAt, 0) << logText.right(2000).toStdString();
        // section with -1 takes the text after the last CRLF before the record, which is the start
        // of the record's own line with its level and source.
        const QString recordHead = logText.mid(0, recordAt).section("\r\n", -1);
        EXPECT_TRUE(recordHead.contains(" CRITICAL ") && recordHead.contains("CoreCrashReporter::onCrashReport:"))
            << recordHead.toStdString();
    }
}
