/*
 * Prints the event type and the created room's id under m_roomId.
 */
#include "engine_events/RoomCreatedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString RoomCreatedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_roomId", m_roomId);
}
