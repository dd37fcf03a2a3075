#pragma once

#include <QCoreApplication>

#include <memory>

class Engine;
class QLockFile;

// The server process: its constructor builds the whole server in a fixed
// order, its destructor takes it down in the reverse one.
class TalmexServerApp : public QCoreApplication {
    Q_OBJECT
public:
    TalmexServerApp(int& argc, char** argv);
    ~TalmexServerApp() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Creates the folder that contains the storage directory.
    static bool ensureStorageDir(const QString& storageDir);
    // The folder of the web uploads' part files below the storage folder,
    // created and emptied.
    static QString emptiedUploadFolder(const QString& storageDir);

    // Why the log folder cannot hold the log files (created when missing),
    // naming it; empty when it can.
    static QString logDirFailureText(const QString& logDir);

    // The database file name inside the storage directory.
    static QString databaseFileName();

private:
    std::unique_ptr<QLockFile> m_databaseLockFile;
    // The engine (with its storage cache and storage) and the server, once
    // built; both are children of the application, deleted server first.
    Engine* m_engine = nullptr;
    QObject* m_server = nullptr;
};

// Ends the event loop with the given code at its next pass.
void scheduleExit(int exitCode);
