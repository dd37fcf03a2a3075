#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>

class DirectoryServerSession;
class Engine;
class EngineEvent;
class GreenTimer;
class LdapAttribute;

// Keeps the local users in step with the directory server: at start-up, after
// every change of the directory options and then periodically it searches the
// directory for all users, creates or updates a local user for each entry and
// suspends the local directory users that are gone. Only a search that the
// directory ended with success changes anything: a truncated or failed answer
// must never suspend users. An answer with continuation references updates
// the users it holds but suspends nobody either, since the users it leaves to
// other servers cannot be told from departed ones.
//
// A user suspended only because the directory no longer listed it is
// recorded (a local data item with its id); when a later complete answer
// lists it again, and nobody has changed its status since, it becomes an
// active directory user again.
class DirectoryServerSynchronizer : public QObject {
public:
    static constexpr qint64 kMinimumPeriodMillis = 30000;

    // minimumPeriodMillis: the shortest period of the runs (tests lower it).
    DirectoryServerSynchronizer(Engine* engine, QObject* parent, qint64 minimumPeriodMillis = kMinimumPeriodMillis);

    // One run; closes the session of a run still in progress.
    void synchronize();

    // The period of the runs: at least 30 s, at most what a 32-bit signed
    // millisecond count holds.
    static qint64 periodMillis(qint64 userSyncIntervalInMillis, qint64 minimumPeriodMillis = kMinimumPeriodMillis);

private:
    void closeDirectoryServerSession();
    void onEngineEvent(const EngineEvent& event);
    void onDirectoryServerSessionStateChanged();
    void onDirectoryServerUsersSearchResultsStateChanged();
    void restoreUsersFoundAgain(const QMap<QString, QList<LdapAttribute>>& userNameToAttributes);
    void suspendDepartedUsers(const QMap<QString, QList<LdapAttribute>>& userNameToAttributes);

    Engine* m_engine;
    QPointer<DirectoryServerSession> m_session;
    GreenTimer* m_periodTimer;
    qint64 m_minimumPeriodMillis;
    // The period of the last run that read the options.
    qint64 m_periodMillis;
};
