#pragma once

#include "room/UserToRoomRelationSet.h"

#include <QHash>
#include <QList>
#include <QString>

// Every membership, held in an index by user and an index by room. Each
// index entry holds exactly the memberships of its key; no entry is empty.
// There is no list of every membership: a write touches the entries of its
// user and its room only, so it costs what those hold, not what the server
// holds.
class UserToRoomRelationBundle {
public:
    UserToRoomRelationBundle() = default;
    explicit UserToRoomRelationBundle(const UserToRoomRelationSet& all);

    // Inserts or replaces by (user id, room id).
    void insert(const UserToRoomRelation& relation);
    void remove(qint64 userId, qint64 roomId);

    // Built from the user index: as long as the server's memberships.
    UserToRoomRelationSet all() const;
    // A copy of the relation, or the null relation.
    UserToRoomRelation find(qint64 userId, qint64 roomId) const;
    UserToRoomRelationSet getByUserId(qint64 userId) const;
    UserToRoomRelationSet getByRoomId(qint64 roomId) const;
    // Each relation once, sorted by (user id, room id).
    UserToRoomRelationSet getByRoomIds(const QList<qint64>& roomIds) const;

    QString toString() const;

private:
    qsizetype m_size = 0;
    QHash<qint64, UserToRoomRelationSet> m_userIdToRelationsHash;
    QHash<qint64, UserToRoomRelationSet> m_roomIdToRelationsHash;
};
