/*
 * Test helpers: a path beside the test program, a wait that pumps Qt events, and a log capture.
 * Nested LogCapture objects share one mutex-guarded message list and one process-wide handler.
 */
#include "TestUtil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

namespace test_support {

QString besideTestProgram(const char* fileName)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromUtf8(fileName);
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // Past the deadline, pred is asked once more, so a condition that turned true during the
        // last pump still counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

namespace {
QMutex g_mutex;
QStringList g_messages;
QtMessageHandler g_previous = nullptr;
int g_depth = 0;

void captureHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&g_mutex);
    g_messages.append(msg);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    // Only the first live capture clears old messages and installs the handler; inner captures
    // join its list, and the last one destroyed restores the saved handler.
    if (g_depth++ == 0) {
        g_messages.clear();
        g_previous = qInstallMessageHandler(captureHandler);
    }
}

LogCapture::~LogCapture()
{
    QMutexLocker lock(&g_mutex);
    if (--g_depth == 0)
        qInstallMessageHandler(g_previous);
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&g_mutex);
    return g_messages;
}

bool LogCapture::contains(const QString& fragment) const
{
    // Copies the list under the lock, then searches the copy without holding it.
    const QStringList all = messages();
    for (const QString& m : all)
        if (m.contains(fragment))
            return true;
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_messages.clear();
}

} // namespace test_support
