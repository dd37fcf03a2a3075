/*
 * Stores and reads a member's room settings as a keyed ArgMap: four flags plus the personal
 * permission layer, nested as its own byte array.
 */
#include "room/UserToRoomRelationProperties.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgMap.h"

namespace {
// These numbers appear in stored bytes, so existing keys must keep their values.
enum RelationPropertyKey : qint16 {
    IsModerator = 1,
    IsArchived = 2,
    IsPinned = 3,
    IsNotificationsMuted = 4,
    PersonalRoomPermissions = 5,
};
} // namespace

QByteArray UserToRoomRelationProperties::toByteArray() const
{
    ArgMap map;
    map.insert(IsModerator, m_isModerator);
    map.insert(IsArchived, m_isArchived);
    map.insert(IsPinned, m_isPinned);
    map.insert(IsNotificationsMuted, m_isNotificationsMuted);
    // The personal layer is serialized by RoomPermissions and stored as a single value.
    map.insert(PersonalRoomPermissions, m_personalRoomPermissions.toByteArray());
    return map.toByteArray();
}

UserToRoomRelationProperties UserToRoomRelationProperties::fromByteArray(const QByteArray& bytes)
{
    UserToRoomRelationProperties result;
    ArgMap map;
    // Unreadable bytes return the defaults: every flag false and every personal right Inherited.
    if (!ArgMap::fromByteArray(bytes, &map))
        return result;
    map.get(IsModerator, &result.m_isModerator);
    map.get(IsArchived, &result.m_isArchived);
    map.get(IsPinned, &result.m_isPinned);
    map.get(IsNotificationsMuted, &result.m_isNotificationsMuted);
    // A missing key gives an empty array; the layer then falls back to all Inherited if it cannot
    // be read.
    result.m_personalRoomPermissions =
        RoomPermissions::fromByteArray(map.value(PersonalRoomPermissions, QByteArray()));
    return result;
}

QString UserToRoomRelationProperties::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("UserToRoomRelationProperties::toString"));
    builder.add("m_isModerator", m_isModerator);
    builder.add("m_isArchived", m_isArchived);
    builder.add("m_isPinned", m_isPinned);
    builder.add("m_isNotificationsMuted", m_isNotificationsMuted);
    builder.add("m_personalRoomPermissions.toString()", m_personalRoomPermissions.toString());
    return builder.toString();
}
