#pragma once

// The real server binary as a child process, with its own application-data
// folder; shared by the tests that drive the server from outside.

#include "TestUtil.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <csignal>

namespace talmex_server_app_test {

class ServerProcess {
public:
    explicit ServerProcess(const QString& dataHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }

    ~ServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    void start(const QStringList& arguments) { m_process.start(test_support::besideTestProgram(TALMEX_SERVER_BINARY), arguments); }
    // The same run by a command that ends by running the program it is
    // given with its arguments (the first word the command's own program).
    void startUnder(const QStringList& command, const QStringList& arguments)
    {
        if (command.isEmpty())
            return start(arguments);
        m_process.start(command.first(),
                        command.mid(1) + QStringList{test_support::besideTestProgram(TALMEX_SERVER_BINARY)} + arguments);
    }

    // Runs to the end; returns the exit code (-1 when it did not end normally).
    int run(const QStringList& arguments)
    {
        start(arguments);
        if (!m_process.waitForFinished(60000))
            return -2;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    bool waitForOutput(const QString& fragment, int timeoutMs = 30000)
    {
        return test_support::waitUntil(
            [&] {
                readOutput();
                return m_output.contains(fragment.toUtf8());
            },
            timeoutMs);
    }

    int terminate()
    {
        // A process that is not running has no id: kill(0) would signal the
        // whole process group.
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(30000))
            return -2;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    void killHard()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }

    // The server writes its output into the file instead of a pipe, which a
    // long and talkative run would fill (and so stop the server). Before start().
    void setOutputFile(const QString& path)
    {
        m_outputFile = path;
        m_process.setStandardOutputFile(path);
    }

    qint64 processId() const { return m_process.processId(); }

    QString output()
    {
        readOutput();
        return QString::fromUtf8(m_output);
    }

    QProcess& process() { return m_process; }

private:
    void readOutput()
    {
        if (m_outputFile.isEmpty()) {
            m_output += m_process.readAll();
            return;
        }
        QFile file(m_outputFile);
        if (file.open(QIODevice::ReadOnly))
            m_output = file.readAll();
    }

    QProcess m_process;
    QByteArray m_output;
    QString m_outputFile;
};

} // namespace talmex_server_app_test
