/*
 * Keeps memberships sorted by the pair (user id, room id) through the sorted_list helpers. It
 * builds id sets and a room-to-members map by scanning that list. Because the key sorts by user
 * first, one user's relations sit next to each other, while the members of one room are scattered.
 */
#include "room/UserToRoomRelationSet.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "sets/SortedList.h"

#include <utility>

namespace {
using RelationKey = std::pair<qint64, qint64>;

// std::pair compares the user id first, then the room id; for example, (1, 9) sorts before (2, 3).
RelationKey relationKeyOf(const UserToRoomRelation& relation)
{
    return {relation.userId(), relation.roomId()};
}
} // namespace

UserToRoomRelationSet::UserToRoomRelationSet(const QList<UserToRoomRelation>& relations)
    : m_relations(sorted_list::fromList(relations, relationKeyOf))
{
}

UserToRoomRelation UserToRoomRelationSet::find(qint64 userId, qint64 roomId) const
{
    const qsizetype i = sorted_list::indexOf(m_relations, RelationKey(userId, roomId), relationKeyOf);
    // A miss gives a default, null relation.
    return i < 0 ? UserToRoomRelation() : m_relations.at(i);
}

void UserToRoomRelationSet::insert(const UserToRoomRelation& relation)
{
    sorted_list::insert(m_relations, relation, relationKeyOf);
}

void UserToRoomRelationSet::remove(qint64 userId, qint64 roomId)
{
    sorted_list::remove(m_relations, RelationKey(userId, roomId), relationKeyOf);
}

FlatSet<qint64> UserToRoomRelationSet::roomIds() const
{
    // Room ids arrive in user order, so they are unsorted and repeat when several users share a
    // room; the raw list goes to the FlatSet constructor.
    QList<qint64> ids;
    ids.reserve(m_relations.size());
    for (const UserToRoomRelation& relation : m_relations)
        ids.append(relation.roomId());
    return FlatSet<qint64>(ids);
}

FlatSet<qint64> UserToRoomRelationSet::userIds() const
{
    FlatSet<qint64> ids;
    for (const UserToRoomRelation& relation : m_relations)
        ids.insert(relation.userId());
    return ids;
}

IdToIdSetMap UserToRoomRelationSet::roomIdToUserIdsMap() const
{
    // operator[] creates the set on a room's first relation, so rooms without relations never
    // appear.
    IdToIdSetMap map;
    for (const UserToRoomRelation& relation : m_relations)
        map[relation.roomId()].insert(relation.userId());
    return map;
}

QString UserToRoomRelationSet::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("UserToRoomRelationSet::toString"));
    for (const UserToRoomRelation& relation : m_relations)
        builder.add(QString(), QString::number(relation.userId()) + QLatin1Char(':')
                                   + QString::number(relation.roomId()) + QLatin1Char(':')
                                   + relation.properties().toString());
    return builder.toString();
}
