#pragma once

// The real server binary as a child process, with its own application-data
// folder; shared by the tests that drive the server from outside.

#include "TestUtil.h"

#include <QByteArray>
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
                m_output += m_process.readAll();
                return m_output.contains(fragment.toUtf8());
            },
            timeoutMs);
    }

    int terminate()
    {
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

    qint64 processId() const { return m_process.processId(); }

    QString output()
    {
        m_output += m_process.readAll();
        return QString::fromUtf8(m_output);
    }

    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace talmex_server_app_test
