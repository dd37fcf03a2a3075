/*
 * Prints the event type and the created item's text under m_localDataItem through the shared event
 * printer.
 */
#include "engine_events/LocalDataItemCreatedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString LocalDataItemCreatedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_localDataItem", m_localDataItem.toString());
}
