#include "directory/DirectoryServerSynchronizer.h"

#include "LdapClient.h"
#include "LdapSearchResults.h"
#include "directory/DirectoryServerSession.h"
#include "directory/DirectoryServerUserSynchronizerUtil.h"
#include "engine/Engine.h"
#include "engine/LocalDataItemEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "local_data/LocalDataItem.h"
#include "misc/RandomUtil.h"
#include "options/DirectoryServerOptions.h"
#include "prime/GreenTimer.h"
#include "user/UserSet.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QTimer>

#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// Stores the user with the status given, the rest unchanged. Whether the
// directory judges its password is no part of it: a user that came from the
// directory stays the directory's whatever its status.
void setDirectoryStatus(UserEngine* userEngine, const User& user, UserStatus status, qint64 nowUtcMillis)
{
    userEngine->updateUser(User(user.userId(), user.userName(), user.passwordHash(), status, user.isAdmin(),
                                user.properties(), user.createdUtcMillis(), nowUtcMillis));
}

// The user a record of a user id names; null when it names none.
User recordedUser(UserEngine* userEngine, const LocalDataItem& item)
{
    bool isNumber = false;
    const qint64 userId = item.data().toLongLong(&isNumber);
    return isNumber ? userEngine->getUserByUserId(userId) : User();
}

// The C library keeps the small blocks freed since its last request of a
// kilobyte or more on fast lists, and merges them all at the next such
// request. The steps let go of a run's entries item by item; asked for at
// the end of each slice, that merge takes what the slice let go of, instead
// of every entry of the run at once wherever the next large request comes
// (126 ms of the main thread after a run of 100,000 unchanged entries).
void mergeFreedBlocks()
{
    void* volatile block = std::malloc(4096);
    std::free(block);
}

} // namespace

DirectoryServerSynchronizer::DirectoryServerSynchronizer(Engine* engine, QObject* parent, qint64 minimumPeriodMillis)
    : QObject(parent)
    , m_engine(engine)
    , m_periodTimer(new GreenTimer(this))
    , m_minimumPeriodMillis(minimumPeriodMillis)
    , m_periodMillis(minimumPeriodMillis)
    , m_sliceTimer(new QTimer(this))
{
    m_periodTimer->setSingleShot(true);
    QObject::connect(m_periodTimer, &GreenTimer::timeout, this, &DirectoryServerSynchronizer::onPeriodElapsed);
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    QObject::connect(m_sliceTimer, &QTimer::timeout, this, &DirectoryServerSynchronizer::runNextSlice);
    QObject::connect(m_engine, &Engine::engineEvent, this, &DirectoryServerSynchronizer::onEngineEvent);

    // The first run comes with the first timer tick of the event loop.
    auto* startTimer = new GreenTimer(this);
    startTimer->setSingleShot(true);
    QObject::connect(startTimer, &GreenTimer::timeout, this, &DirectoryServerSynchronizer::synchronize);
    QObject::connect(startTimer, &GreenTimer::timeout, startTimer, &QObject::deleteLater);
    startTimer->start(0);
}

qint64 DirectoryServerSynchronizer::periodMillis(qint64 userSyncIntervalInMillis, qint64 minimumPeriodMillis)
{
    return qBound(minimumPeriodMillis, userSyncIntervalInMillis, qint64(std::numeric_limits<qint32>::max()));
}

void DirectoryServerSynchronizer::onPeriodElapsed()
{
    // Cut short, a run of a directory too large to be written within a
    // period would never get to suspend anyone.
    if (m_sliceTimer->isActive()) {
        m_isNextRunDue = true;
        return;
    }
    synchronize();
}

void DirectoryServerSynchronizer::synchronize()
{
    closeDirectoryServerSession();
    m_isNextRunDue = false;
    // The next run is due before the options are read: a read that a lock
    // or a failing disk refuses must not end the periodic runs.
    m_periodTimer->start(m_periodMillis);
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->getDirectoryServerOptions();
    if (!options.isDirectoryServerEnabled() || !options.isUserSyncEnabled()) {
        m_periodTimer->stop();
        return;
    }
    m_periodMillis = periodMillis(options.userSyncIntervalInMillis(), m_minimumPeriodMillis);
    adoptUsersSuspendedByOlderVersions();
    m_session = new DirectoryServerSession(m_engine, options.adminDn(), options.adminPassword(), this);
    QObject::connect(m_session->ldapClient(), &LdapClient::stateChanged, this,
                     &DirectoryServerSynchronizer::onDirectoryServerSessionStateChanged);
    m_periodTimer->start(m_periodMillis);
}

void DirectoryServerSynchronizer::closeDirectoryServerSession()
{
    m_sliceTimer->stop();
    m_runStep = RunStep::Over;
    m_nextRunItem = 0;
    m_runEntries.clear();
    m_runReferences.clear();
    m_runUserNameToAttributes.clear();
    m_runUserNames.clear();
    m_runRecords.clear();
    m_runUsers = UserSet();
    m_runDepartedUserIds.clear();
    if (!m_session)
        return;
    // Cut the client and its answers off first: nothing more may arrive
    // from an abandoned run.
    LdapClient* client = m_session->ldapClient();
    client->disconnect(this);
    for (QObject* answer : client->children())
        answer->disconnect(this);
    m_session->deleteLater();
    m_session = nullptr;
}

void DirectoryServerSynchronizer::onEngineEvent(const EngineEvent& event)
{
    if (event.type().value() != EngineEvent::Type::ServerPropertyChanged)
        return;
    const auto& changed = static_cast<const ServerPropertyChangedEngineEvent&>(event);
    if (changed.serverProperty().type().value() == ServerPropertyType::DirectoryServerOptions)
        synchronize();
}

void DirectoryServerSynchronizer::onDirectoryServerSessionStateChanged()
{
    if (!m_session)
        return;
    LdapClient* client = m_session->ldapClient();
    switch (client->state()) {
    case LdapClient::Disconnected:
    case LdapClient::BindRefused:
    case LdapClient::ConnectionFailed:
        closeDirectoryServerSession();
        return;
    case LdapClient::Bound: {
        const DirectoryServerOptions options = m_engine->serverPropertyEngine()->getDirectoryServerOptions();
        const LdapSearchQuery query(
            options.baseDnForUserAuth(), 2, 3, 0, 30, false,
            QSharedPointer<LdapSearchFilter>(new LdapSearchPresentFilter(options.attrNameForUserAuth())),
            directoryServerSearchAttributes(m_engine));
        LdapSearchResults* results = client->search(query);
        if (results) {
            QObject::connect(results, &LdapSearchResults::stateChanged, this,
                             &DirectoryServerSynchronizer::onDirectoryServerUsersSearchResultsStateChanged);
        }
        return;
    }
    default:
        return;
    }
}

void DirectoryServerSynchronizer::onDirectoryServerUsersSearchResultsStateChanged()
{
    auto* results = qobject_cast<LdapSearchResults*>(sender());
    if (!results || !m_session)
        return;
    // The answer is all there: nothing more of the client matters. The
    // session, its client and this answer go once the run is over.
    LdapClient* client = m_session->ldapClient();
    client->disconnect(this);
    for (QObject* answer : client->children())
        answer->disconnect(this);
    // A search the directory ended with anything but success (a size or time
    // limit, a missing base DN, any error) left out users it should have
    // returned: those must not be suspended, so such a run changes nothing.
    if (results->state() != LdapSearchResults::Finished || results->result().code() != LdapResultCode::Success) {
        qDebug().noquote() << "Directory Server search failure"
                + (results->result().isNull() ? QString() : QStringLiteral(", result: ") + results->result().toString());
        closeDirectoryServerSession();
        return;
    }

    // The steps take the answer's parts in turn, and let go of each as they
    // are done with it: the answer itself goes now, so that none of it is
    // freed all at once.
    m_runEntries = results->entries();
    m_runReferences = results->references();
    m_isEveryUserListed = results->isComplete();
    results->deleteLater();
    const DirectoryServerOptions options = m_engine->serverPropertyEngine()->getDirectoryServerOptions();
    m_runMapping = options.fieldMapping();
    m_userNameAttribute = options.attrNameForUserAuth();
    beginRunStep(RunStep::NameEntries);
    runNextSlice();
}

void DirectoryServerSynchronizer::runNextSlice()
{
    QElapsedTimer slice;
    slice.start();
    // A run abandoned meanwhile (its session closed) is over here.
    while (m_runStep != RunStep::Over) {
        if (m_nextRunItem < runStepItemCount()) {
            runItem(m_nextRunItem++);
        } else if (m_runStep == RunStep::SuspendDeparted) {
            closeDirectoryServerSession();
            if (m_isNextRunDue)
                synchronize();
            return;
        } else {
            beginRunStep(RunStep(int(m_runStep) + 1));
        }
        if (m_runStep != RunStep::Over && slice.nsecsElapsed() >= m_sliceNanos) {
            mergeFreedBlocks();
            m_sliceTimer->start();
            return;
        }
    }
}

void DirectoryServerSynchronizer::beginRunStep(RunStep step)
{
    m_runStep = step;
    m_nextRunItem = 0;
    m_runRecords.clear();
    LocalDataItemEngine* itemEngine = m_engine->localDataItemEngine();
    switch (step) {
    case RunStep::NameEntries:
        m_runUserNameToAttributes.clear();
        m_runEntriesWithoutUserName = 0;
        return;
    case RunStep::ForgetDepartedFoundAgain:
        m_runEntries.clear();
        // The search asked for entries that have the user-name attribute, so
        // each entry has one. An entry that shows none got it under another
        // name (the options name an alias, which the server answers with the
        // attribute's primary name, e.g. userid with uid) or with its values
        // hidden: who is missing from the directory cannot be told, and
        // suspending would hit every directory user for good.
        if (m_runEntriesWithoutUserName > 0) {
            qWarning().noquote() << QStringLiteral("Directory Server entries without the user name attribute ")
                    + m_userNameAttribute + QStringLiteral(": ") + QString::number(m_runEntriesWithoutUserName)
                    + QStringLiteral(", no User suspended");
        }
        // References name parts of the answer that lie on other servers,
        // which are not followed: the users there are not in the entries.
        if (!m_runReferences.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Directory Server search answer incomplete, continuation references: ")
                    + QString::number(m_runReferences.size()) + QStringLiteral(" (first: ")
                    + m_runReferences.constFirst() + QStringLiteral("), no User suspended");
        }
        m_isEveryUserListed = m_isEveryUserListed && m_runEntriesWithoutUserName == 0;
        if (m_isEveryUserListed)
            m_runRecords = itemEngine->getLocalDataItemsByDataType(LocalDataItemDataType::DirectoryDepartedUser, -1);
        return;
    case RunStep::RestoreFoundAgain:
        if (m_isEveryUserListed)
            m_runRecords = itemEngine->getLocalDataItemsByDataType(LocalDataItemDataType::DirectorySuspendedUser, -1);
        return;
    case RunStep::WriteUsers:
        m_runUserNames = m_runUserNameToAttributes.keys();
        return;
    case RunStep::SuspendDeparted:
        m_runDepartedUserIds.clear();
        if (!m_isEveryUserListed)
            return;
        for (const LocalDataItem& item :
             itemEngine->getLocalDataItemsByDataType(LocalDataItemDataType::DirectoryDepartedUser, -1))
            m_runDepartedUserIds.insert(item.data());
        // The users as stored now, each looked at in its turn.
        m_runUsers = m_engine->userEngine()->getAllUsers();
        return;
    case RunStep::Over:
        return;
    }
}

qsizetype DirectoryServerSynchronizer::runStepItemCount() const
{
    switch (m_runStep) {
    case RunStep::NameEntries: return m_runEntries.size();
    case RunStep::ForgetDepartedFoundAgain:
    case RunStep::RestoreFoundAgain: return m_runRecords.size();
    case RunStep::WriteUsers: return m_runUserNames.size();
    case RunStep::SuspendDeparted: return m_runUsers.size();
    case RunStep::Over: return 0;
    }
    return 0;
}

void DirectoryServerSynchronizer::runItem(qsizetype index)
{
    switch (m_runStep) {
    case RunStep::NameEntries: nameEntry(m_runEntries.at(index)); return;
    case RunStep::ForgetDepartedFoundAgain: forgetDepartedFoundAgain(m_runRecords.at(index)); return;
    case RunStep::RestoreFoundAgain: restoreFoundAgain(m_runRecords.at(index)); return;
    case RunStep::WriteUsers: writeUser(m_runUserNames.at(index)); return;
    case RunStep::SuspendDeparted: suspendDeparted(m_runUsers.users().at(index)); return;
    case RunStep::Over: return;
    }
}

void DirectoryServerSynchronizer::nameEntry(const LdapSearchResultEntry& entry)
{
    const QString lowerUserName = directoryUserNameOf(entry.attributes(), m_userNameAttribute);
    if (lowerUserName.isEmpty()) {
        ++m_runEntriesWithoutUserName;
        return;
    }
    if (m_runUserNameToAttributes.contains(lowerUserName)) {
        qWarning().noquote() << QStringLiteral("Found duplicate userName records when synchronizing Directory Users, ")
                + QStringLiteral(" probably you have two or more Directory Users with different letters case, ")
                + QStringLiteral(" Talmex lower-cases all User names, duplicate userName : ") + lowerUserName;
        return;
    }
    m_runUserNameToAttributes.insert(lowerUserName, entry.attributes());
}

void DirectoryServerSynchronizer::forgetDepartedFoundAgain(const LocalDataItem& item)
{
    const User user = recordedUser(m_engine->userEngine(), item);
    if (user.isNull() || m_runUserNameToAttributes.contains(user.userName()))
        m_engine->localDataItemEngine()->deleteLocalDataItem(item.localDataItemId());
}

void DirectoryServerSynchronizer::restoreFoundAgain(const LocalDataItem& item)
{
    const User user = recordedUser(m_engine->userEngine(), item);
    // Still as this synchronisation left it? Otherwise someone has dealt
    // with the user since (deleted, reactivated, ...): the record is done.
    const bool isStillSuspendedForBeingGone = !user.isNull() && user.status() == UserStatus::Suspended
        && user.properties().m_isUserFromDirectoryServer;
    if (isStillSuspendedForBeingGone && !m_runUserNameToAttributes.contains(user.userName()))
        return;
    m_engine->localDataItemEngine()->deleteLocalDataItem(item.localDataItemId());
    if (!isStillSuspendedForBeingGone)
        return;
    qInfo().noquote() << "Reactivating User found again in Directory Server, userName: " + user.userName();
    setDirectoryStatus(m_engine->userEngine(), user, UserStatus::Active, QDateTime::currentMSecsSinceEpoch());
}

void DirectoryServerSynchronizer::writeUser(const QString& userName)
{
    const User user = m_engine->userEngine()->getUserByUserName(userName);
    // A new directory user gets a password nobody knows: it logs in through
    // the directory only.
    const QString passwordHash = user.isNull()
        ? User::hashPassword(QString::fromLatin1(RandomUtil::randomBytes(16).toHex().toUpper()))
        : user.passwordHash();
    // Only the name is needed past this user.
    const QList<LdapAttribute> attributes = std::exchange(m_runUserNameToAttributes[userName], {});
    DirectoryServerUserSynchronizerUtil(m_engine, m_runMapping, userName, passwordHash, attributes).sync();
}

void DirectoryServerSynchronizer::suspendDeparted(const User& listedUser)
{
    if (!listedUser.properties().m_isUserFromDirectoryServer
        || m_runUserNameToAttributes.contains(listedUser.userName()))
        return;
    // As stored now: the step's list was read passes ago.
    const User user = m_engine->userEngine()->getUserByUserId(listedUser.userId());
    if (user.isNull() || !user.properties().m_isUserFromDirectoryServer
        || m_runUserNameToAttributes.contains(user.userName()))
        return;
    // A user being deleted stays so: suspending would cancel the deletion.
    // A departed user is suspended once: an administrator may have made it
    // active again since, to keep it reachable.
    const QByteArray recordData = QByteArray::number(user.userId());
    if (user.status() == UserStatus::DeletionInProgress || m_runDepartedUserIds.contains(recordData))
        return;
    LocalDataItemEngine* itemEngine = m_engine->localDataItemEngine();
    itemEngine->createLocalDataItem(LocalDataItemDataType::DirectoryDepartedUser, recordData);
    m_runDepartedUserIds.insert(recordData);
    // Only an active user is suspended by the directory alone; one an
    // administrator had suspended stays suspended when it comes back.
    if (user.status() != UserStatus::Active) {
        qInfo().noquote() << "User not in Directory Server any more, suspended already, userName: " + user.userName();
        return;
    }
    qInfo().noquote() << "Suspending User due to not being in Directory Server, userName: " + user.userName();
    setDirectoryStatus(m_engine->userEngine(), user, UserStatus::Suspended, QDateTime::currentMSecsSinceEpoch());
    itemEngine->createLocalDataItem(LocalDataItemDataType::DirectorySuspendedUser, recordData);
}

void DirectoryServerSynchronizer::adoptUsersSuspendedByOlderVersions()
{
    if (m_isOlderSuspensionsAdopted)
        return;
    m_isOlderSuspensionsAdopted = true;
    // Older versions marked a user suspended for leaving the directory by
    // taking it from the directory, which left its last password opening
    // it as a local account once an administrator restored it. Each user
    // those versions recorded as suspended that way goes back to the
    // directory, recorded as departed. The others they took from the
    // directory (suspended by an administrator before they left, or
    // restored by hand since) left no record and cannot be told from local
    // accounts: they stay local.
    UserEngine* userEngine = m_engine->userEngine();
    LocalDataItemEngine* itemEngine = m_engine->localDataItemEngine();
    for (const LocalDataItem& item :
         itemEngine->getLocalDataItemsByDataType(LocalDataItemDataType::DirectorySuspendedUser, -1)) {
        const User user = recordedUser(userEngine, item);
        if (user.isNull() || user.properties().m_isUserFromDirectoryServer)
            continue;
        qInfo().noquote() << "Directory Server user suspended for being gone goes back to the Directory Server, userName: "
                + user.userName();
        UserProperties properties = user.properties();
        properties.m_isUserFromDirectoryServer = true;
        userEngine->updateUser(User(user.userId(), user.userName(), user.passwordHash(), user.status(), user.isAdmin(),
                                    properties, user.createdUtcMillis(), QDateTime::currentMSecsSinceEpoch()));
        itemEngine->createLocalDataItem(LocalDataItemDataType::DirectoryDepartedUser, item.data());
    }
}
