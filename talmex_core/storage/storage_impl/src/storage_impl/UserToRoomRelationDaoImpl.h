/*
 * Declares the USER_TO_ROOM_RELATION implementation of UserToRoomRelationDao. Every call goes
 * through the DaoContext given to the constructor. Set results come back in key order: by room for
 * one user, by user for one room, and by user and then room for lists and for the full table.
 */
#pragma once

#include "storage_api/UserToRoomRelationDao.h"

namespace storage_impl {

class DaoContext;

// Memberships in the table USER_TO_ROOM_RELATION.
class UserToRoomRelationDaoImpl : public UserToRoomRelationDao {
public:
    explicit UserToRoomRelationDaoImpl(DaoContext* context);

    void insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation) override;
    void deleteUserToRoomRelation(qint64 userId, qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByUserId(qint64 userId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomId(qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) override;
    UserToRoomRelationSet selectAllUserToRoomRelations() override;
    UserToRoomRelation selectUserToRoomRelation(qint64 userId, qint64 roomId) override;
    FlatSet<qint64> selectUserIdsSharingRoomWithUser(qint64 userId) override;

private:
    // Not owned; shared with the other DAOs and must outlive this object.
    DaoContext* m_context;
};

} // namespace storage_impl
