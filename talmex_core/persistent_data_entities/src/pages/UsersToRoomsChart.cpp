/*
 * Builds one user's chart from two id-to-time maps and a membership set, and condenses it into a
 * SHA-1 digest by serialising every part in a fixed order; toString reports only counts.
 */
#include "pages/UsersToRoomsChart.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "room/UserToRoomRelation.h"
#include "serialization/RawBytes.h"

#include <QCryptographicHash>

UsersToRoomsChart::UsersToRoomsChart(qint64 targetUserId, const EntityIdToLastModifiedMap& userIdToLastModifiedPairs,
                                     const EntityIdToLastModifiedMap& roomIdToLastModifiedPairs,
                                     const UserToRoomRelationSet& userToRoomRelations)
    : m_isNull(false),
      m_targetUserId(targetUserId),
      m_userIdToLastModifiedPairs(userIdToLastModifiedPairs),
      m_roomIdToLastModifiedPairs(roomIdToLastModifiedPairs),
      m_userToRoomRelations(userToRoomRelations)
{
}

QByteArray UsersToRoomsChart::checksum() const
{
    QByteArray bytes;
    // The null flag goes in first, so a null chart and a non-null one with target 0 and empty
    // parts get different digests.
    RawBytes::appendInt8(&bytes, m_isNull ? 1 : 0);
    RawBytes::appendInt64(&bytes, m_targetUserId);
    // Users come before rooms, each map in ascending id order, with every entry written as id then
    // time.
    for (const EntityIdToLastModifiedMap* map : {&m_userIdToLastModifiedPairs, &m_roomIdToLastModifiedPairs}) {
        for (auto it = map->cbegin(); it != map->cend(); ++it) {
            RawBytes::appendInt64(&bytes, it.key());
            RawBytes::appendInt64(&bytes, it.value());
        }
    }
    // Memberships follow in the order relations() yields them, each as user id, room id and the
    // properties' bytes, so a change in any property changes the digest.
    for (const UserToRoomRelation& relation : m_userToRoomRelations.relations()) {
        RawBytes::appendInt64(&bytes, relation.userId());
        RawBytes::appendInt64(&bytes, relation.roomId());
        RawBytes::appendByteArray(&bytes, relation.properties().toByteArray());
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

QString UsersToRoomsChart::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(QStringLiteral("UsersToRoomsChart::toString")));
    builder.add(QStringLiteral("m_isNull"), m_isNull);
    builder.add(QStringLiteral("m_targetUserId"), m_targetUserId);
    builder.add(QStringLiteral("m_userIdToLastModifiedPairs.size()"), m_userIdToLastModifiedPairs.size());
    builder.add(QStringLiteral("m_roomIdToLastModifiedPairs.size()"), m_roomIdToLastModifiedPairs.size());
    builder.add(QStringLiteral("m_userToRoomRelations.size()"), m_userToRoomRelations.size());
    return builder.toString();
}
