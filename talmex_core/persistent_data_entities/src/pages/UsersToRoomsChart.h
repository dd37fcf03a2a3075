#pragma once

#include "pages/EntityIdToLastModifiedMap.h"
#include "room/UserToRoomRelationSet.h"

#include <QByteArray>
#include <QString>

// The users, rooms and memberships listed for one user, with a checksum that
// lets a client holding an equal chart be answered without one.
class UsersToRoomsChart {
public:
    UsersToRoomsChart() = default;
    UsersToRoomsChart(qint64 targetUserId, const EntityIdToLastModifiedMap& userIdToLastModifiedPairs,
                      const EntityIdToLastModifiedMap& roomIdToLastModifiedPairs,
                      const UserToRoomRelationSet& userToRoomRelations);

    bool isNull() const { return m_isNull; }
    qint64 targetUserId() const { return m_targetUserId; }
    const EntityIdToLastModifiedMap& userIdToLastModifiedPairs() const { return m_userIdToLastModifiedPairs; }
    const EntityIdToLastModifiedMap& roomIdToLastModifiedPairs() const { return m_roomIdToLastModifiedPairs; }
    const UserToRoomRelationSet& userToRoomRelations() const { return m_userToRoomRelations; }

    // SHA-1 over the null flag, the target user, both maps and every
    // membership with its properties.
    QByteArray checksum() const;
    QString toString() const;

private:
    bool m_isNull = true;
    qint64 m_targetUserId = 0;
    EntityIdToLastModifiedMap m_userIdToLastModifiedPairs;
    EntityIdToLastModifiedMap m_roomIdToLastModifiedPairs;
    UserToRoomRelationSet m_userToRoomRelations;
};
