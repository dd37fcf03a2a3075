/*
 * Prints the event type and the deleted item's text under m_localDataItem through the shared event
 * printer.
 */
#include "engine_events/LocalDataItemDeletedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString LocalDataItemDeletedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_localDataItem", m_localDataItem.toString());
}
