/*
 * Keeps memberships in two hashes of relation sets, one keyed by user id and one by room id, and
 * every insert and remove updates both. m_size counts distinct (user, room) pairs and follows the
 * user index alone. removeFromIndex erases entries that become empty, so each key present has at
 * least one membership. Reads return copies of index entries, and all() rebuilds the full list
 * from the user index.
 */
#include "storage_cache_impl/UserToRoomRelationBundle.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

#include <algorithm>

namespace {

// Whether the entry held the relation.
bool removeFromIndex(QHash<qint64, UserToRoomRelationSet>& index, qint64 key, qint64 userId, qint64 roomId)
{
    // A key with no entry cannot hold the relation, so nothing changes and false is returned.
    const auto it = index.find(key);
    if (it == index.end())
        return false;
    // The set's size before and after the removal tells whether the pair was present, because
    // remove returns nothing.
    const qsizetype sizeBefore = it->size();
    it->remove(userId, roomId);
    const bool isRemoved = it->size() < sizeBefore;
    // Erasing an emptied entry keeps empty sets out of both indexes, so keys() in all() lists only
    // users who still have a room.
    if (it->isEmpty())
        index.erase(it);
    return isRemoved;
}

} // namespace

UserToRoomRelationBundle::UserToRoomRelationBundle(const UserToRoomRelationSet& all)
{
    // The set's order puts each room's members in ascending order, so each
    // index entry grows at its end.
    for (const UserToRoomRelation& relation : all.relations())
        insert(relation);
}

void UserToRoomRelationBundle::insert(const UserToRoomRelation& relation)
{
    UserToRoomRelationSet& userRelations = m_userIdToRelationsHash[relation.userId()];
    // The size difference is 0 when the pair was already there and is being replaced, and 1 when
    // it is new. For example, user 3 in rooms 11 and 12: inserting (3, 12) keeps m_size, and
    // inserting (3, 13) raises it by one.
    const qsizetype sizeBefore = userRelations.size();
    userRelations.insert(relation);
    m_size += userRelations.size() - sizeBefore;
    // The room index gets the same relation, so both indexes answer with the current value.
    m_roomIdToRelationsHash[relation.roomId()].insert(relation);
}

void UserToRoomRelationBundle::remove(qint64 userId, qint64 roomId)
{
    // Only the user index decides m_size, so a removal is counted once.
    if (removeFromIndex(m_userIdToRelationsHash, userId, userId, roomId))
        --m_size;
    removeFromIndex(m_roomIdToRelationsHash, roomId, userId, roomId);
}

UserToRoomRelationSet UserToRoomRelationBundle::all() const
{
    // Hash keys come in no set order. Sorting the users and appending each user's set gives
    // relations grouped by ascending user id.
    QList<qint64> userIds = m_userIdToRelationsHash.keys();
    std::sort(userIds.begin(), userIds.end());
    QList<UserToRoomRelation> relations;
    // m_size equals the total size of the user entries, so the list never grows past this
    // reservation.
    relations.reserve(m_size);
    for (qint64 userId : std::as_const(userIds))
        relations.append(m_userIdToRelationsHash.value(userId).relations());
    return UserToRoomRelationSet(relations);
}

UserToRoomRelation UserToRoomRelationBundle::find(qint64 userId, qint64 roomId) const
{
    const auto it = m_userIdToRelationsHash.constFind(userId);
    // An unknown user yields a default-constructed relation without searching.
    return it == m_userIdToRelationsHash.cend() ? UserToRoomRelation() : it->find(userId, roomId);
}

UserToRoomRelationSet UserToRoomRelationBundle::getByUserId(qint64 userId) const
{
    // value() returns an empty set for a user with no entry.
    return m_userIdToRelationsHash.value(userId);
}

UserToRoomRelationSet UserToRoomRelationBundle::getByRoomId(qint64 roomId) const
{
    return m_roomIdToRelationsHash.value(roomId);
}

UserToRoomRelationSet UserToRoomRelationBundle::getByRoomIds(const QList<qint64>& roomIds) const
{
    QList<UserToRoomRelation> relations;
    for (qint64 roomId : roomIds) {
        // Rooms with no entry add nothing.
        const auto it = m_roomIdToRelationsHash.constFind(roomId);
        if (it != m_roomIdToRelationsHash.cend())
            relations.append(it->relations());
    }
    return UserToRoomRelationSet(relations);
}

QString UserToRoomRelationBundle::toString() const
{
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("UserToRoomRelationBundle::toString")));
    builder.add(QStringLiteral("m_all.size()"), m_size);
    return builder.toString();
}
