/*
 * User deletion event whose cascade base holds the user id (printed as m_userId), the deleted
 * attachment ids and the users to notify; userId returns the base's id.
 */
#pragma once

#include "engine_events/CascadeDeletionEngineEvent.h"

class UserDeletedEngineEvent : public CascadeDeletionEngineEvent {
public:
    UserDeletedEngineEvent(qint64 userId, const QList<qint64>& deletedAttachmentIds, const QList<qint64>& usersToNotify)
        : CascadeDeletionEngineEvent(Type::UserDeleted, "m_userId", userId, deletedAttachmentIds, usersToNotify)
    {
    }

    qint64 userId() const { return id(); }
};
