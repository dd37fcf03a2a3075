/*
 * Prints the membership-created event's type, user id and room id through the shared printer.
 */
#include "engine_events/UserToRoomRelationCreatedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString UserToRoomRelationCreatedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_userId", m_userId, "m_roomId", m_roomId);
}
