#pragma once

#include "engine_events/EngineEvent.h"

class UserToRoomRelationUpdatedEngineEvent : public EngineEvent {
public:
    UserToRoomRelationUpdatedEngineEvent(qint64 userId, qint64 roomId)
        : EngineEvent(Type::UserToRoomRelationUpdated), m_userId(userId), m_roomId(roomId)
    {
    }

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }

    QString toString() const override;

private:
    qint64 m_userId;
    qint64 m_roomId;
};
