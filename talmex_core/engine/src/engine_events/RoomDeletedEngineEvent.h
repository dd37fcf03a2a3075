/*
 * Room deletion event whose cascade base holds the room id (printed as m_roomId), the deleted
 * attachment ids and the users to notify; roomId returns the base's id.
 */
#pragma once

#include "engine_events/CascadeDeletionEngineEvent.h"

class RoomDeletedEngineEvent : public CascadeDeletionEngineEvent {
public:
    RoomDeletedEngineEvent(qint64 roomId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify)
        : CascadeDeletionEngineEvent(Type::RoomDeleted, "m_roomId", roomId, deletedAttachmentIds, usersToNotify)
    {
    }

    qint64 roomId() const { return id(); }
};
