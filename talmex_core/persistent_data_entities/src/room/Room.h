/*
 * Holds one room as a value: its id, type, name, its own properties, and its creation and
 * last-change times in UTC milliseconds. A default-constructed Room is the null room that
 * RoomSet::getByRoomId returns for an unknown id.
 */
#pragma once

#include "room/RoomProperties.h"
#include "room/RoomType.h"

#include <QString>

// A private room of two users or a named public room.
class Room {
public:
    Room() = default;
    Room(qint64 roomId, RoomType roomType, const QString& roomName, const RoomProperties& properties,
         qint64 createdUtcMillis, qint64 lastModifiedUtcMillis);

    bool isNull() const { return m_isNull; }
    qint64 roomId() const { return m_roomId; }
    RoomType roomType() const { return m_roomType; }
    const QString& roomName() const { return m_roomName; }
    const RoomProperties& properties() const { return m_properties; }
    qint64 createdUtcMillis() const { return m_createdUtcMillis; }
    qint64 lastModifiedUtcMillis() const { return m_lastModifiedUtcMillis; }

    QString toString() const;

private:
    // Only the full constructor sets this to false.
    bool m_isNull = true;
    qint64 m_roomId = 0;
    RoomType m_roomType = RoomType::Private;
    QString m_roomName;
    RoomProperties m_properties;
    qint64 m_createdUtcMillis = 0;
    qint64 m_lastModifiedUtcMillis = 0;
};
