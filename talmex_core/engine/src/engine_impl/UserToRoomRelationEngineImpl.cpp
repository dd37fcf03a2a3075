/*
 * Maintains user-to-room memberships in storage through the relation DAO and announces each
 * change. Every mutation first checks what is stored. When the check fails it logs a critical
 * message and returns without writing or emitting; otherwise it writes and then emits a created,
 * updated or deleted event. Delete events carry the ids of users to notify, gathered before any
 * row is removed, because the queries that find them read the same relations. The query methods
 * forward to the DAO and turn its sets into lists with values().
 */
#include "engine_impl/UserToRoomRelationEngineImpl.h"

#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine_events/UserToRoomRelationCreatedEngineEvent.h"
#include "engine_events/UserToRoomRelationDeletedEngineEvent.h"
#include "engine_events/UserToRoomRelationUpdatedEngineEvent.h"
#include "engine_impl/EngineLog.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_api/Storage.h"
#include "storage_api/UserToRoomRelationDao.h"

namespace engine_impl {

UserToRoomRelationEngineImpl::UserToRoomRelationEngineImpl(Storage* storage, Engine* engine)
    : UserToRoomRelationEngine(engine), m_storage(storage), m_engine(engine)
{
}

void UserToRoomRelationEngineImpl::createUserToRoomRelation(const UserToRoomRelation& relation)
{
    UserToRoomRelationDao* dao = m_storage->userToRoomRelationDao();
    // The DAO call below inserts or replaces, so this check is what keeps create from overwriting
    // an existing membership of the same user and room.
    if (!dao->selectUserToRoomRelation(relation.userId(), relation.roomId()).isNull()) {
        log::critical() << "UserToRoomRelation already exists";
        return;
    }
    dao->insertOrReplaceUserToRoomRelation(relation);
    const UserToRoomRelationCreatedEngineEvent event(relation.userId(), relation.roomId());
    Q_EMIT engineEvent(event);
}

void UserToRoomRelationEngineImpl::updateUserToRoomRelation(const UserToRoomRelation& relation)
{
    UserToRoomRelationDao* dao = m_storage->userToRoomRelationDao();
    // Likewise, the missing-row check keeps update from silently creating a new membership.
    if (dao->selectUserToRoomRelation(relation.userId(), relation.roomId()).isNull()) {
        log::critical() << EngineUtil::userToRoomRelationNotFoundText(relation.userId(), relation.roomId());
        return;
    }
    dao->insertOrReplaceUserToRoomRelation(relation);
    const UserToRoomRelationUpdatedEngineEvent event(relation.userId(), relation.roomId());
    Q_EMIT engineEvent(event);
}

void UserToRoomRelationEngineImpl::deleteUserToRoomRelationsByUserId(qint64 userId)
{
    // Every event of this call carries the same list, taken before the deletes, and it can include
    // the user being removed: user 1, sharing rooms with user 2, gets {1,2}. A user with no
    // relations gets no event and no log.
    const QList<qint64> usersToNotify = getUserIdsSharingRoomWithUser(userId);
    UserToRoomRelationDao* dao = m_storage->userToRoomRelationDao();
    const UserToRoomRelationSet relations = dao->selectUserToRoomRelationsByUserId(userId);
    for (const UserToRoomRelation& relation : relations.relations()) {
        dao->deleteUserToRoomRelation(relation.userId(), relation.roomId());
        const UserToRoomRelationDeletedEngineEvent event(relation.userId(), relation.roomId(), usersToNotify);
        Q_EMIT engineEvent(event);
    }
}

void UserToRoomRelationEngineImpl::deleteUserToRoomRelationsByRoomId(qint64 roomId)
{
    UserToRoomRelationDao* dao = m_storage->userToRoomRelationDao();
    const UserToRoomRelationSet relations = dao->selectUserToRoomRelationsByRoomId(roomId);
    // The member list taken before the loop goes into every event, so for members {1,2,3} all
    // three events name {1,2,3}, including the member just removed.
    const QList<qint64> usersToNotify = relations.userIds().values();
    for (const UserToRoomRelation& relation : relations.relations()) {
        dao->deleteUserToRoomRelation(relation.userId(), relation.roomId());
        const UserToRoomRelationDeletedEngineEvent event(relation.userId(), relation.roomId(), usersToNotify);
        Q_EMIT engineEvent(event);
    }
}

void UserToRoomRelationEngineImpl::deleteUserToRoomRelation(qint64 userId, qint64 roomId)
{
    UserToRoomRelationDao* dao = m_storage->userToRoomRelationDao();
    if (dao->selectUserToRoomRelation(userId, roomId).isNull()) {
        log::critical() << EngineUtil::userToRoomRelationNotFoundText(userId, roomId);
        return;
    }
    // The users to notify are those sharing any room with the user, not only this room, and they
    // are gathered before the delete.
    const QList<qint64> usersToNotify = m_engine->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(userId);
    dao->deleteUserToRoomRelation(userId, roomId);
    const UserToRoomRelationDeletedEngineEvent event(userId, roomId, usersToNotify);
    Q_EMIT engineEvent(event);
}

QList<qint64> UserToRoomRelationEngineImpl::getRoomIdsByUserId(qint64 userId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId).roomIds().values();
}

QList<qint64> UserToRoomRelationEngineImpl::getUserIdsByRoomId(qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId).userIds().values();
}

QList<qint64> UserToRoomRelationEngineImpl::getUserIdsSharingRoomWithUser(qint64 userId)
{
    return m_storage->userToRoomRelationDao()->selectUserIdsSharingRoomWithUser(userId).values();
}

UserToRoomRelation UserToRoomRelationEngineImpl::getUserToRoomRelation(qint64 userId, qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelation(userId, roomId);
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::getUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomIds(roomIds);
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::getUserToRoomRelationsByUserId(qint64 userId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByUserId(userId);
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::getUserToRoomRelationsByRoomId(qint64 roomId)
{
    return m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId);
}

QList<qint64> UserToRoomRelationEngineImpl::getModeratorUserIdsByRoomId(qint64 roomId)
{
    // Only relations flagged as moderator contribute; a room with no relations or no moderators
    // yields an empty list.
    FlatSet<qint64> moderatorIds;
    const UserToRoomRelationSet relations = m_storage->userToRoomRelationDao()->selectUserToRoomRelationsByRoomId(roomId);
    for (const UserToRoomRelation& relation : relations.relations()) {
        if (relation.properties().m_isModerator)
            moderatorIds.insert(relation.userId());
    }
    return moderatorIds.values();
}

UserToRoomRelationSet UserToRoomRelationEngineImpl::getAllUserToRoomRelations()
{
    return m_storage->userToRoomRelationDao()->selectAllUserToRoomRelations();
}

} // namespace engine_impl
