#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into an orderly quit of the event loop with exit
// code 0. The signal handler only writes a byte into a pipe; a socket notifier
// on the main thread reads it, logs "Quitting..." and quits. A second signal
// while the first is pending ends the process at once by its default action.
class QuitSignalHandler : public QObject {
    Q_OBJECT
public:
    // The one instance of the process, made on first use on the main thread.
    static QuitSignalHandler* install();
    // Whether SIGTERM or SIGINT has come (safe from any thread): work that
    // holds the event loop up asks it to stop early.
    static bool isQuitRequested();

private:
    QuitSignalHandler();
    ~QuitSignalHandler() override;

    void onSignalPipeReadable();

    QSocketNotifier* m_notifier = nullptr;
};
