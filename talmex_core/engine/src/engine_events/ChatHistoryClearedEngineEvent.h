/*
 * Event of a room's history being cleared. The room id is passed to the base as its id, printed as
 * m_roomId and read back by roomId().
 */
#pragma once

#include "engine_events/CascadeDeletionEngineEvent.h"

class ChatHistoryClearedEngineEvent : public CascadeDeletionEngineEvent {
public:
    ChatHistoryClearedEngineEvent(qint64 roomId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify)
        : CascadeDeletionEngineEvent(Type::ChatHistoryCleared, "m_roomId", roomId, deletedAttachmentIds, usersToNotify)
    {
    }

    qint64 roomId() const { return id(); }
};
