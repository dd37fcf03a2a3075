/*
 * Event holding a copy of a deleted text message as it was stored, under the TextMessageDeleted
 * type; it overrides no toString of its own.
 */
#pragma once

#include "engine_events/EngineEvent.h"
#include "text_message/TextMessage.h"

class TextMessageDeletedEngineEvent : public EngineEvent {
public:
    explicit TextMessageDeletedEngineEvent(const TextMessage& deletedTextMessage)
        : EngineEvent(Type::TextMessageDeleted), m_deletedTextMessage(deletedTextMessage)
    {
    }

    // As it was stored.
    const TextMessage& deletedTextMessage() const { return m_deletedTextMessage; }

private:
    TextMessage m_deletedTextMessage;
};
