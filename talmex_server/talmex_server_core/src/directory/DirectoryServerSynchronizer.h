#pragma once

#include "LdapAttribute.h"
#include "options/DirectoryFieldMapping.h"

#include <QMap>
#include <QObject>
#include <QPointer>

class DirectoryServerSession;
class Engine;
class EngineEvent;
class GreenTimer;
class QTimer;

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
//
// A run writes the users of its answer in slices of the event loop, each of
// at most kSliceNanos (and at least one user), so that a large directory
// never holds the main thread for long; the run's session lives until the
// last slice is done. A period that ends while a run is still writing starts
// the next run once it is done; a change of the options starts it at once,
// abandoning the run in progress.
class DirectoryServerSynchronizer : public QObject {
public:
    static constexpr qint64 kMinimumPeriodMillis = 30000;
    static constexpr qint64 kSliceNanos = 5 * 1000 * 1000;

    // minimumPeriodMillis: the shortest period of the runs (tests lower it).
    DirectoryServerSynchronizer(Engine* engine, QObject* parent, qint64 minimumPeriodMillis = kMinimumPeriodMillis);

    // One run; closes the session of a run still in progress.
    void synchronize();

    // For tests: the longest slice of a run's user writes (0: one user per
    // pass of the event loop).
    void setSliceNanos(qint64 nanos) { m_sliceNanos = nanos; }

    // The period of the runs: at least 30 s, at most what a 32-bit signed
    // millisecond count holds.
    static qint64 periodMillis(qint64 userSyncIntervalInMillis, qint64 minimumPeriodMillis = kMinimumPeriodMillis);

private:
    void closeDirectoryServerSession();
    void onPeriodElapsed();
    // Writes the run's next users for at most one slice, then asks for the
    // next slice or ends the run.
    void writeNextUsers();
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
    qint64 m_sliceNanos = kSliceNanos;
    // The users of the answer being written, in the order of their names,
    // and the next one to write.
    QMap<QString, QList<LdapAttribute>> m_runUserNameToAttributes;
    QList<QString> m_runUserNames;
    qsizetype m_nextRunUser = 0;
    bool m_isEveryUserListed = false;
    // The field mapping of the options the run read.
    DirectoryFieldMapping m_runMapping;
    // Runs the next slice on the next pass of the event loop.
    QTimer* m_sliceTimer;
    // The period ended while the run was writing its users.
    bool m_isNextRunDue = false;
};
