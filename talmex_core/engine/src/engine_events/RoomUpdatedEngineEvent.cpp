/*
 * Prints the event type and the updated room's id under m_roomId.
 */
#include "engine_events/RoomUpdatedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString RoomUpdatedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_roomId", m_roomId);
}
