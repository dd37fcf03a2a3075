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
// A directory user the directory no longer lists is recorded as departed (a
// local data item with its id) and, when it was active, suspended and
// recorded as such: it is suspended once, not again after an administrator
// made it active. When a later complete answer lists it again it is departed
// no more, and one suspended only for being gone, whose status nobody has
// changed since, becomes active again. Departed or not, the directory alone
// judges its password.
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
    // Once a process, before its first run: the users older versions took
    // from the directory when it stopped listing them.
    void adoptUsersSuspendedByOlderVersions();
    void restoreUsersFoundAgain(const QMap<QString, QList<LdapAttribute>>& userNameToAttributes);
    void suspendDepartedUsers(const QMap<QString, QList<LdapAttribute>>& userNameToAttributes);

    Engine* m_engine;
    QPointer<DirectoryServerSession> m_session;
    GreenTimer* m_periodTimer;
    qint64 m_minimumPeriodMillis;
    // The period of the last run that read the options.
    qint64 m_periodMillis;
    bool m_isOlderSuspensionsAdopted = false;
};
