#pragma once

#include <QObject>
#include <QPointer>

class DirectoryServerSession;
class Engine;
class EngineEvent;
class GreenTimer;

// Keeps the local users in step with the directory server: at start-up, after
// every change of the directory options and then periodically it searches the
// directory for all users, creates or updates a local user for each entry and
// suspends the local directory users that are gone. Only a search that the
// directory ended with success changes anything: a truncated or failed answer
// must never suspend users.
class DirectoryServerSynchronizer : public QObject {
public:
    static constexpr qint64 kMinimumPeriodMillis = 30000;

    DirectoryServerSynchronizer(Engine* engine, QObject* parent);

    // One run; closes the session of a run still in progress.
    void synchronize();

    // The period of the runs: at least 30 s, at most what a 32-bit signed
    // millisecond count holds.
    static qint64 periodMillis(qint64 userSyncIntervalInMillis);

private:
    void closeDirectoryServerSession();
    void onEngineEvent(const EngineEvent& event);
    void onDirectoryServerSessionStateChanged();
    void onDirectoryServerUsersSearchResultsStateChanged();

    Engine* m_engine;
    QPointer<DirectoryServerSession> m_session;
    GreenTimer* m_periodTimer;
};
