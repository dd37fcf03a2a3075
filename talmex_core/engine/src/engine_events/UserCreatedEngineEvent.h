/*
 * Event naming a newly created user by id alone; no toString override.
 */
#pragma once

#include "engine_events/EngineEvent.h"

class UserCreatedEngineEvent : public EngineEvent {
public:
    explicit UserCreatedEngineEvent(qint64 userId) : EngineEvent(Type::UserCreated), m_userId(userId) {}

    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId;
};
