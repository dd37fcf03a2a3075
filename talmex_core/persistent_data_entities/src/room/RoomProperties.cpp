/*
 * Stores and reads a room's properties as a keyed ArgMap, with the permission layer nested as its
 * own byte array under one key.
 */
#include "room/RoomProperties.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"
#include "serialization/ArgMap.h"

namespace {
// These numbers are the stored keys; changing one would leave bytes written earlier unread under
// the new key.
enum RoomPropertyKey : qint16 {
    SpecificRoomPermissions = 1,
    AutoAddNewUsersToThisRoom = 2,
    CanUserSelfAddToThisRoom = 3,
    CanUserSelfRemoveFromThisRoom = 4,
};
} // namespace

QByteArray RoomProperties::toByteArray() const
{
    ArgMap map;
    // Nested: the whole permission layer becomes one byte-array value.
    map.insert(SpecificRoomPermissions, m_specificRoomPermissions.toByteArray());
    map.insert(AutoAddNewUsersToThisRoom, m_autoAddNewUsersToThisRoom);
    map.insert(CanUserSelfAddToThisRoom, m_canUserSelfAddToThisRoom);
    map.insert(CanUserSelfRemoveFromThisRoom, m_canUserSelfRemoveFromThisRoom);
    return map.toByteArray();
}

RoomProperties RoomProperties::fromByteArray(const QByteArray& bytes)
{
    RoomProperties result;
    ArgMap map;
    // Unreadable bytes return the defaults: all rights Inherited, no auto-add, no self-add, and
    // self-removal allowed.
    if (!ArgMap::fromByteArray(bytes, &map))
        return result;
    // A missing key gives an empty array, which RoomPermissions::fromByteArray turns into all
    // Inherited when it cannot read it.
    result.m_specificRoomPermissions =
        RoomPermissions::fromByteArray(map.value(SpecificRoomPermissions, QByteArray()));
    map.get(AutoAddNewUsersToThisRoom, &result.m_autoAddNewUsersToThisRoom);
    map.get(CanUserSelfAddToThisRoom, &result.m_canUserSelfAddToThisRoom);
    map.get(CanUserSelfRemoveFromThisRoom, &result.m_canUserSelfRemoveFromThisRoom);
    return result;
}

QString RoomProperties::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("RoomProperties::toString"));
    builder.add("m_specificRoomPermissions.toString()", m_specificRoomPermissions.toString());
    builder.add("m_autoAddNewUsersToThisRoom", m_autoAddNewUsersToThisRoom);
    builder.add("m_canUserSelfAddToThisRoom", m_canUserSelfAddToThisRoom);
    builder.add("m_canUserSelfRemoveFromThisRoom", m_canUserSelfRemoveFromThisRoom);
    return builder.toString();
}
