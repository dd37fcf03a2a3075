#pragma once

#include "room/UserToRoomRelation.h"
#include "sets/FlatSet.h"

#include <QList>

// Memberships in ascending order of (user id, room id), one per pair, so the
// relations of one user stand together. Copies share the list.
class UserToRoomRelationSet {
public:
    UserToRoomRelationSet() = default;
    // Sorts by the pair; of repeated pairs one relation remains.
    explicit UserToRoomRelationSet(const QList<UserToRoomRelation>& relations);

    // A copy of the relation, or the null relation.
    UserToRoomRelation find(qint64 userId, qint64 roomId) const;
    // Replaces a relation with the same pair.
    void insert(const UserToRoomRelation& relation);
    void remove(qint64 userId, qint64 roomId);

    FlatSet<qint64> roomIds() const;
    FlatSet<qint64> userIds() const;
    // Each room id that occurs, mapped to its members' user ids.
    IdToIdSetMap roomIdToUserIdsMap() const;

    const QList<UserToRoomRelation>& relations() const { return m_relations; }
    qsizetype size() const { return m_relations.size(); }
    bool isEmpty() const { return m_relations.isEmpty(); }

    QString toString() const;

private:
    QList<UserToRoomRelation> m_relations;
};
