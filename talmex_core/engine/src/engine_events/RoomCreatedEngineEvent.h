/*
 * Event naming a created room by id alone, under the RoomCreated type; the room itself is not
 * carried.
 */
#pragma once

#include "engine_events/EngineEvent.h"

class RoomCreatedEngineEvent : public EngineEvent {
public:
    explicit RoomCreatedEngineEvent(qint64 roomId) : EngineEvent(Type::RoomCreated), m_roomId(roomId) {}

    qint64 roomId() const { return m_roomId; }

    QString toString() const override;

private:
    qint64 m_roomId;
};
