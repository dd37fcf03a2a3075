/*
 * Answers membership reads from a UserToRoomRelationBundle, built on first use from the DAO's full
 * list. Writes go to the DAO first and then to the bundle. A second hash remembers, per user, the
 * ids of users who share a room with him. Every membership write empties that whole hash and then
 * calls the optional handler with the written user's id. clear() drops both, so the next read
 * loads everything again from the DAO.
 */
#include "storage_cache_impl/UserToRoomRelationCache.h"

#include "storage_cache_impl/UserToRoomRelationBundle.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

namespace storage_cache_impl {

UserToRoomRelationCache::UserToRoomRelationCache(UserToRoomRelationDao* dao)
    : m_dao(dao)
{
}

// The destructor is defined here because the header only forward-declares
// UserToRoomRelationBundle, and unique_ptr needs the complete type where it deletes.
UserToRoomRelationCache::~UserToRoomRelationCache() = default;

void UserToRoomRelationCache::setMembershipChangedHandler(MembershipChangedHandler handler)
{
    m_membershipChangedHandler = std::move(handler);
}

void UserToRoomRelationCache::insertOrReplaceUserToRoomRelation(const UserToRoomRelation& relation)
{
    // The DAO is written first. If the bundle is not yet loaded, bundle() reads a list that
    // already contains this relation, and the insert that follows replaces it with the same value.
    m_dao->insertOrReplaceUserToRoomRelation(relation);
    bundle().insert(relation);
    onMembershipChanged(relation.userId());
}

void UserToRoomRelationCache::deleteUserToRoomRelation(qint64 userId, qint64 roomId)
{
    m_dao->deleteUserToRoomRelation(userId, roomId);
    bundle().remove(userId, roomId);
    // The handler runs after the bundle holds the change, so it reads the new memberships through
    // this cache.
    onMembershipChanged(userId);
}

UserToRoomRelationSet UserToRoomRelationCache::selectUserToRoomRelationsByUserId(qint64 userId)
{
    return bundle().getByUserId(userId);
}

UserToRoomRelationSet UserToRoomRelationCache::selectUserToRoomRelationsByRoomId(qint64 roomId)
{
    return bundle().getByRoomId(roomId);
}

UserToRoomRelationSet UserToRoomRelationCache::selectUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds)
{
    return bundle().getByRoomIds(roomIds);
}

UserToRoomRelationSet UserToRoomRelationCache::selectAllUserToRoomRelations()
{
    return bundle().all();
}

UserToRoomRelation UserToRoomRelationCache::selectUserToRoomRelation(qint64 userId, qint64 roomId)
{
    return bundle().find(userId, roomId);
}

FlatSet<qint64> UserToRoomRelationCache::selectUserIdsSharingRoomWithUser(qint64 userId)
{
    const auto it = m_userIdsSharingRoomWithUserHash.constFind(userId);
    if (it != m_userIdsSharingRoomWithUserHash.cend())
        return *it;
    // A user in no room has no rooms to share and gets the empty set.
    const FlatSet<qint64> roomIds = bundle().getByUserId(userId).roomIds();
    const FlatSet<qint64> userIds = bundle().getByRoomIds(roomIds.values()).userIds();
    m_userIdsSharingRoomWithUserHash.insert(userId, userIds);
    return userIds;
}

void UserToRoomRelationCache::clear()
{
    m_bundlePtr.reset();
    m_userIdsSharingRoomWithUserHash.clear();
}

QString UserToRoomRelationCache::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("storage_cache_impl::UserToRoomRelationCache::toString")));
    if (m_bundlePtr)
        builder.add(QStringLiteral("m_bundlePtr->toString()"), m_bundlePtr->toString());
    return builder.toString();
}

UserToRoomRelationBundle& UserToRoomRelationCache::bundle()
{
    // The full membership list is read once, on first use; it is read again only after clear().
    if (!m_bundlePtr)
        m_bundlePtr = std::make_unique<UserToRoomRelationBundle>(m_dao->selectAllUserToRoomRelations());
    return *m_bundlePtr;
}

void UserToRoomRelationCache::onMembershipChanged(qint64 userId)
{
    // Every entry is dropped, not only this user's: a change to one user's rooms changes the
    // sharing set of each member of those rooms.
    m_userIdsSharingRoomWithUserHash.clear();
    if (m_membershipChangedHandler)
        m_membershipChangedHandler(userId);
}

} // namespace storage_cache_impl
