/*
 * Event for edited text messages, holding the set as written and the set as stored before, so
 * listeners can tell what changed; toString prints both sets, new first.
 */
#pragma once

#include "engine_events/EngineEvent.h"
#include "text_message/TextMessageSet.h"

class TextMessagesUpdatedEngineEvent : public EngineEvent {
public:
    TextMessagesUpdatedEngineEvent(const TextMessageSet& textMessages, const TextMessageSet& oldTextMessages)
        : EngineEvent(Type::TextMessagesUpdated), m_textMessages(textMessages), m_oldTextMessages(oldTextMessages)
    {
    }

    // As written.
    const TextMessageSet& textMessages() const { return m_textMessages; }
    // As stored before.
    const TextMessageSet& oldTextMessages() const { return m_oldTextMessages; }

    QString toString() const override;

private:
    TextMessageSet m_textMessages;
    TextMessageSet m_oldTextMessages;
};
