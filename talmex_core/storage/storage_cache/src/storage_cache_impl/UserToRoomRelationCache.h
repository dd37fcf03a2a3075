#pragma once

#include "storage_api/UserToRoomRelationDao.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class UserToRoomRelationBundle;

namespace storage_cache_impl {

// Holds every membership once first needed, indexed by user and by room, and
// remembers per user the users sharing a room with him until the next
// membership change. Writes reach the database first.
class UserToRoomRelationCache : public UserToRoomRelationDao {
public:
    // Called with the user id after each membership of that user was written.
    using MembershipChangedHandler = std::function<void(qint64 userId)>;

    explicit UserToRoomRelationCache(UserToRoomRelationDao* dao);
    ~UserToRoomRelationCache() override;

    void setMembershipChangedHandler(MembershipChangedHandler handler);

    void insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation) override;
    void deleteUserToRoomRelation(qint64 userId, qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByUserId(qint64 userId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomId(qint64 roomId) override;
    UserToRoomRelationSet selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) override;
    UserToRoomRelationSet selectAllUserToRoomRelations() override;
    UserToRoomRelation selectUserToRoomRelation(qint64 userId, qint64 roomId) override;
    FlatSet<qint64> selectUserIdsSharingRoomWithUser(qint64 userId) override;

    void clear();
    QString toString() const;

private:
    UserToRoomRelationBundle& bundle();
    void onMembershipChanged(qint64 userId);

    UserToRoomRelationDao* m_dao;
    std::unique_ptr<UserToRoomRelationBundle> m_bundlePtr;
    QHash<qint64, FlatSet<qint64>> m_userIdsSharingRoomWithUserHash;
    MembershipChangedHandler m_membershipChangedHandler;
};

} // namespace storage_cache_impl
