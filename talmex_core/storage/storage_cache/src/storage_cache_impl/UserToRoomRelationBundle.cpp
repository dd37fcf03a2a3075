#include "storage_cache_impl/UserToRoomRelationBundle.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

namespace {

void removeFromIndex(QHash<qint64, UserToRoomRelationSet>& index, qint64 key, qint64 userId, qint64 roomId)
{
    const auto it = index.find(key);
    if (it == index.end())
        return;
    it->remove(userId, roomId);
    if (it->isEmpty())
        index.erase(it);
}

} // namespace

UserToRoomRelationBundle::UserToRoomRelationBundle(const UserToRoomRelationSet& all)
    : m_all(all)
{
    for (const UserToRoomRelation& relation : m_all.relations()) {
        m_userIdToRelationsHash[relation.userId()].insert(relation);
        m_roomIdToRelationsHash[relation.roomId()].insert(relation);
    }
}

void UserToRoomRelationBundle::insert(const UserToRoomRelation& relation)
{
    m_all.insert(relation);
    m_userIdToRelationsHash[relation.userId()].insert(relation);
    m_roomIdToRelationsHash[relation.roomId()].insert(relation);
}

void UserToRoomRelationBundle::remove(qint64 userId, qint64 roomId)
{
    m_all.remove(userId, roomId);
    removeFromIndex(m_userIdToRelationsHash, userId, userId, roomId);
    removeFromIndex(m_roomIdToRelationsHash, roomId, userId, roomId);
}

UserToRoomRelationSet UserToRoomRelationBundle::getByUserId(qint64 userId) const
{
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
    builder.add(QStringLiteral("m_all.size()"), m_all.size());
    return builder.toString();
}
