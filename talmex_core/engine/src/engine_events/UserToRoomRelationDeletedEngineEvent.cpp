/*
 * Prints the event type, user id, room id and the list of users to notify, in that order.
 */
#include "engine_events/UserToRoomRelationDeletedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString UserToRoomRelationDeletedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_userId", m_userId, "m_roomId", m_roomId, "m_usersToNotify",
                                       m_usersToNotify);
}
