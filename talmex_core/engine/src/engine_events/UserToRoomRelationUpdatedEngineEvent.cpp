/*
 * Prints the membership-updated event's type, user id and room id through the shared printer.
 */
#include "engine_events/UserToRoomRelationUpdatedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString UserToRoomRelationUpdatedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_userId", m_userId, "m_roomId", m_roomId);
}
