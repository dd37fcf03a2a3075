/*
 * Turns SIGTERM and SIGINT into QCoreApplication::quit on the main thread. The signal handler only
 * counts the signal and writes one byte into a pipe; a QSocketNotifier on the pipe's read end
 * drains it and quits. The pipe and the counter are file-level state shared by the handler and the
 * one instance.
 */
#include "QuitSignalHandler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_pendingSignals{0};

extern "C" void onQuitSignal(int signalNumber)
{
    // fetch_add returns the earlier count, so only the first signal writes; a second one restores
    // the default action and raises it again.
    if (g_pendingSignals.fetch_add(1) > 0) {
        // Asked twice: don't wait for the event loop any more.
        std::signal(signalNumber, SIG_DFL);
        std::raise(signalNumber);
        return;
    }
    const char byte = char(signalNumber);
    // The write can change errno under the code the signal interrupted, so errno is put back.
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignalHandler* QuitSignalHandler::install()
{
    static QuitSignalHandler* const instance = new QuitSignalHandler();
    return instance;
}

bool QuitSignalHandler::isQuitRequested()
{
    return g_pendingSignals.load() > 0;
}

QuitSignalHandler::QuitSignalHandler()
{
    // Non-blocking, so the handler's write never stalls and the drain loop ends once the pipe is
    // empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCritical() << "Cannot create the signal pipe; SIGTERM and SIGINT end the process without an orderly quit.";
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalHandler::onSignalPipeReadable);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitSignalHandler::~QuitSignalHandler() = default;

void QuitSignalHandler::onSignalPipeReadable()
{
    char buffer[16];
    // Reads until the pipe is empty, so any number of bytes leads to a single quit.
    while (::read(g_pipe[0], buffer, sizeof(buffer)) > 0) {
    }
    qDebug() << "Quitting...";
    QCoreApplication::quit();
}
