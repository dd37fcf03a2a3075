/*
 * Prints the event type, then the new and the old property's text under m_serverProperty and
 * m_oldServerProperty, in that order.
 */
#include "engine_events/ServerPropertyChangedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString ServerPropertyChangedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_serverProperty", m_serverProperty.toString(),
                                       "m_oldServerProperty", m_oldServerProperty.toString());
}
