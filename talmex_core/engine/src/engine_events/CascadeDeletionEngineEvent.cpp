/*
 * Prints the subclass's id label and id, only the count of deleted attachments, and the users to
 * notify.
 */
#include "engine_events/CascadeDeletionEngineEvent.h"

#include "engine_events/EngineEventPrinter.h"

QString CascadeDeletionEngineEvent::toString() const
{
    return engine_event_printer::print(type(), m_idLabel, m_id, "m_deletedAttachmentIds.size()",
                                       m_deletedAttachmentIds.size(), "m_usersToNotify", m_usersToNotify);
}
