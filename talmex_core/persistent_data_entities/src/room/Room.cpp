/*
 * Builds a room record and prints it; the full constructor is what marks a Room as non-null.
 */
#include "room/Room.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

// Clears m_isNull, so only default-constructed rooms report isNull(). No argument is checked.
Room::Room(qint64 roomId, RoomType roomType, const QString& roomName, const RoomProperties& properties,
           qint64 createdUtcMillis, qint64 lastModifiedUtcMillis)
    : m_isNull(false)
    , m_roomId(roomId)
    , m_roomType(roomType)
    , m_roomName(roomName)
    , m_properties(properties)
    , m_createdUtcMillis(createdUtcMillis)
    , m_lastModifiedUtcMillis(lastModifiedUtcMillis)
{
}

QString Room::toString() const
{
    // The properties are printed through their own toString(), so the permission layer appears
    // nested inside.
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName("Room::toString"));
    builder.add("m_isNull", m_isNull);
    builder.add("m_roomId", m_roomId);
    builder.add("m_roomType.name()", m_roomType.name());
    builder.add("m_roomName", m_roomName);
    builder.add("m_properties.toString()", m_properties.toString());
    builder.add("m_createdUtcMillis", m_createdUtcMillis);
    builder.add("m_lastModifiedUtcMillis", m_lastModifiedUtcMillis);
    return builder.toString();
}
