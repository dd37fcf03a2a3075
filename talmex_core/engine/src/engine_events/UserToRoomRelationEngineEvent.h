#pragma once

#include "engine_events/EngineEvent.h"
#include "engine_events/EngineEventPrinter.h"

// A membership event that names one user and one room; the created and the
// updated event differ only in their type.
template <EngineEvent::Type::Value kType>
class UserToRoomRelationEngineEvent : public EngineEvent {
public:
    UserToRoomRelationEngineEvent(qint64 userId, qint64 roomId) : EngineEvent(kType), m_userId(userId), m_roomId(roomId) { }

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }

    QString toString() const override
    {
        return engine_event_printer::print(type(), "m_userId", m_userId, "m_roomId", m_roomId);
    }

private:
    qint64 m_userId;
    qint64 m_roomId;
};
