/*
 * Prints the event type and the user's id under m_userId.
 */
#include "engine_events/UserPictureDeletedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString UserPictureDeletedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_userId", m_userId);
}
