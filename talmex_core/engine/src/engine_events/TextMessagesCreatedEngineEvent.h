/*
 * Event carrying a set of created text messages and a flag telling freshly created messages from
 * ones merged in from a list; toString prints both fields.
 */
#pragma once

#include "engine_events/EngineEvent.h"
#include "text_message/TextMessageSet.h"

class TextMessagesCreatedEngineEvent : public EngineEvent {
public:
    TextMessagesCreatedEngineEvent(const TextMessageSet& textMessages, bool isNewlyCreated)
        : EngineEvent(Type::TextMessagesCreated), m_textMessages(textMessages), m_isNewlyCreated(isNewlyCreated)
    {
    }

    const TextMessageSet& textMessages() const { return m_textMessages; }
    // False when the messages came in a list to be merged.
    bool isNewlyCreated() const { return m_isNewlyCreated; }

    QString toString() const override;

private:
    TextMessageSet m_textMessages;
    bool m_isNewlyCreated;
};
