/*
 * Prints the event type and the user's id under m_userId.
 */
#include "engine_events/UserPictureChangedEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString UserPictureChangedEngineEvent::toString() const
{
    return engine_event_printer::print(type(), "m_userId", m_userId);
}
