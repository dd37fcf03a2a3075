#pragma once

#include "LdapAttribute.h"
#include "LdapSearchResultEntry.h"
#include "local_data/LocalDataItem.h"
#include "options/DirectoryFieldMapping.h"
#include "user/UserSet.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

class DirectoryServerSession;
class Engine;
class EngineEvent;
class GreenTimer;
class QTimer;
class User;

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
// Once its answer is in, a run goes through its steps (naming the entries,
// restoring the users found again, writing the users, suspending the
// departed) item by item in slices of the event loop, each of at most
// kSliceNanos (and at least one item), so that a large directory never holds
// the main thread for long; the run's session lives until the last slice is
// done. A period that ends while a run is in its steps starts the next run
// once it is done; a change of the options starts it at once, abandoning the
// run in progress.
class DirectoryServerSynchronizer : public QObject {
public:
    static constexpr qint64 kMinimumPeriodMillis = 30000;
    static constexpr qint64 kSliceNanos = 5 * 1000 * 1000;

    // minimumPeriodMillis: the shortest period of the runs (tests lower it).
    DirectoryServerSynchronizer(Engine* engine, QObject* parent, qint64 minimumPeriodMillis = kMinimumPeriodMillis);

    // One run; closes the session of a run still in progress.
    void synchronize();

    // For tests: the longest slice of a run's steps (0: one item per pass of
    // the event loop).
    void setSliceNanos(qint64 nanos) { m_sliceNanos = nanos; }

    // The period of the runs: at least 30 s, at most what a 32-bit signed
    // millisecond count holds.
    static qint64 periodMillis(qint64 userSyncIntervalInMillis, qint64 minimumPeriodMillis = kMinimumPeriodMillis);

private:
    // The steps of a run once its answer is in, in their order.
    enum class RunStep {
        // Each entry of the answer under its local user name.
        NameEntries,
        // A departed user listed again (or gone) is departed no more.
        ForgetDepartedFoundAgain,
        // A user suspended for being gone and listed again is active again.
        RestoreFoundAgain,
        // Each listed user created or updated where it differs.
        WriteUsers,
        // Each directory user the answer does not list is departed.
        SuspendDeparted,
        // No run in its steps.
        Over
    };

    void closeDirectoryServerSession();
    void onPeriodElapsed();
    // Runs the run's next items for at most one slice, then asks for the
    // next slice or ends the run.
    void runNextSlice();
    // What a step does before its first item: it gathers its items.
    void beginRunStep(RunStep step);
    qsizetype runStepItemCount() const;
    void runItem(qsizetype index);
    void nameEntry(const LdapSearchResultEntry& entry);
    void forgetDepartedFoundAgain(const LocalDataItem& item);
    void restoreFoundAgain(const LocalDataItem& item);
    void writeUser(const QString& userName);
    void suspendDeparted(const User& listedUser);
    void onEngineEvent(const EngineEvent& event);
    void onDirectoryServerSessionStateChanged();
    void onDirectoryServerUsersSearchResultsStateChanged();
    // Once a process, before its first run: the users older versions took
    // from the directory when it stopped listing them.
    void adoptUsersSuspendedByOlderVersions();

    Engine* m_engine;
    QPointer<DirectoryServerSession> m_session;
    GreenTimer* m_periodTimer;
    qint64 m_minimumPeriodMillis;
    // The period of the last run that read the options.
    qint64 m_periodMillis;
    bool m_isOlderSuspensionsAdopted = false;
    qint64 m_sliceNanos = kSliceNanos;
    // The run's step and its next item.
    RunStep m_runStep = RunStep::Over;
    qsizetype m_nextRunItem = 0;
    // The answer's entries and references, until they are named.
    QList<LdapSearchResultEntry> m_runEntries;
    QStringList m_runReferences;
    int m_runEntriesWithoutUserName = 0;
    // The users of the answer, in the order of their names.
    QMap<QString, QList<LdapAttribute>> m_runUserNameToAttributes;
    QList<QString> m_runUserNames;
    // The records of a restoring step.
    QList<LocalDataItem> m_runRecords;
    // The users stored when the suspending step began, and the ids of the
    // departed ones.
    UserSet m_runUsers;
    QSet<QByteArray> m_runDepartedUserIds;
    bool m_isEveryUserListed = false;
    // The field mapping and user-name attribute of the options the run read.
    DirectoryFieldMapping m_runMapping;
    QString m_userNameAttribute;
    // Runs the next slice on the next pass of the event loop.
    QTimer* m_sliceTimer;
    // The period ended while the run was in its steps.
    bool m_isNextRunDue = false;
};
