/*
 * Event naming, by user id alone, the user whose text messages were marked as read; no toString
 * override.
 */
#pragma once

#include "engine_events/EngineEvent.h"

class TextMessagesMarkedAsReadEngineEvent : public EngineEvent {
public:
    explicit TextMessagesMarkedAsReadEngineEvent(qint64 userId) : EngineEvent(Type::TextMessagesMarkedAsRead), m_userId(userId) {}

    qint64 userId() const { return m_userId; }

private:
    qint64 m_userId;
};
