/*
 * Event naming an updated room by id alone, under the RoomUpdated type; the room's new state is
 * not carried.
 */
#pragma once

#include "engine_events/EngineEvent.h"

class RoomUpdatedEngineEvent : public EngineEvent {
public:
    explicit RoomUpdatedEngineEvent(qint64 roomId) : EngineEvent(Type::RoomUpdated), m_roomId(roomId) {}

    qint64 roomId() const { return m_roomId; }

    QString toString() const override;

private:
    qint64 m_roomId;
};
