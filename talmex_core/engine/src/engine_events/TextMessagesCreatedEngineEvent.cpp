/*
 * Prints the event type, the message set under m_textMessages and the m_isNewlyCreated flag.
 */
#include "engine_events/TextMessagesCreatedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString TextMessagesCreatedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_textMessages", m_textMessages.toString(), "m_isNewlyCreated",
                                       m_isNewlyCreated);
}
