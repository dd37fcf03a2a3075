/*
 * Keeps user session snapshots in storage through the snapshot DAO and drops every snapshot whose
 * user is missing or not active. takeAllUserSessionSnapshots reads the table and then empties it.
 * replaceAllUserSessionSnapshots empties it and refills it from a filtered list.
 * saveUserSessionSnapshot replaces a single entry keyed by its session id. None of these methods
 * emits an event.
 */
#include "engine_impl/UserSessionSnapshotEngineImpl.h"

#include "engine/Engine.h"
#include "session/UserSessionSnapshot.h"
#include "storage_api/Storage.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserSessionSnapshotDao.h"
#include "user/User.h"
#include "user/UserSet.h"

namespace engine_impl {

namespace {

// A null user, or any status other than Active, rules the snapshot out.
bool mayKeepSnapshots(const User& user)
{
    return !user.isNull() && user.status() == UserStatus::Active;
}

} // namespace

UserSessionSnapshotEngineImpl::UserSessionSnapshotEngineImpl(Storage* storage, Engine* engine)
    : UserSessionSnapshotEngine(engine), m_storage(storage), m_engine(engine)
{
}

QList<UserSessionSnapshot> UserSessionSnapshotEngineImpl::takeAllUserSessionSnapshots()
{
    UserSessionSnapshotDao* dao = m_storage->userSessionSnapshotDao();
    // This read must come before the delete below; swapping the two would always return an empty
    // list.
    const QList<UserSessionSnapshot> snapshots = dao->selectAllUserSessionSnapshots();
    dao->deleteAllUserSessionSnapshots();
    return snapshots;
}

void UserSessionSnapshotEngineImpl::replaceAllUserSessionSnapshots(const QList<UserSessionSnapshot>& snapshots)
{
    UserSessionSnapshotDao* dao = m_storage->userSessionSnapshotDao();
    dao->deleteAllUserSessionSnapshots();
    // All users are loaded once for the whole list instead of with one query per snapshot.
    const UserSet users = m_storage->userDao()->selectAllUsers();
    for (const UserSessionSnapshot& snapshot : snapshots) {
        if (mayKeepSnapshots(users.getByUserId(snapshot.userId())))
            dao->insertUserSessionSnapshot(snapshot);
    }
}

void UserSessionSnapshotEngineImpl::saveUserSessionSnapshot(const UserSessionSnapshot& snapshot)
{
    UserSessionSnapshotDao* dao = m_storage->userSessionSnapshotDao();
    // Deleting first turns a save of a known session id into a replacement, and it also drops the
    // old snapshot when the user no longer qualifies.
    dao->deleteUserSessionSnapshotByUserSessionId(snapshot.userSessionId());
    if (mayKeepSnapshots(m_storage->userDao()->selectUserByUserId(snapshot.userId())))
        dao->insertUserSessionSnapshot(snapshot);
}

void UserSessionSnapshotEngineImpl::deleteUserSessionSnapshot(const QByteArray& userSessionId)
{
    m_storage->userSessionSnapshotDao()->deleteUserSessionSnapshotByUserSessionId(userSessionId);
}

} // namespace engine_impl
