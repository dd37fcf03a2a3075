/*
 * Prints the event type, then the new and the old message sets under m_textMessages and
 * m_oldTextMessages.
 */
#include "engine_events/TextMessagesUpdatedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString TextMessagesUpdatedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_textMessages", m_textMessages.toString(), "m_oldTextMessages",
                                       m_oldTextMessages.toString());
}
