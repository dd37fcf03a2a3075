#pragma once

#include "room/UserToRoomRelationSet.h"

#include <QHash>
#include <QList>
#include <QString>

// Every membership, with an index by user and an index by room. Each index
// entry holds exactly the memberships of its key; no entry is empty.
class UserToRoomRelationBundle {
public:
    UserToRoomRelationBundle() = default;
    explicit UserToRoomRelationBundle(const UserToRoomRelationSet& all);

    // Inserts or replaces by (user id, room id).
    void insert(const UserToRoomRelation& relation);
    void remove(qint64 userId, qint64 roomId);

    const UserToRoomRelationSet& all() const { return m_all; }
    UserToRoomRelationSet getByUserId(qint64 userId) const;
    UserToRoomRelationSet getByRoomId(qint64 roomId) const;
    // Each relation once, sorted by (user id, room id).
    UserToRoomRelationSet getByRoomIds(const QList<qint64>& roomIds) const;

    QString toString() const;

private:
    UserToRoomRelationSet m_all;
    QHash<qint64, UserToRoomRelationSet> m_userIdToRelationsHash;
    QHash<qint64, UserToRoomRelationSet> m_roomIdToRelationsHash;
};
