/*
 * Event for a removed membership, keeping the user id, the room id and the users to notify; that
 * list sets it apart from the template shared by the created and updated membership events.
 */
#pragma once

#include "engine_events/EngineEvent.h"

#include <QList>

class UserToRoomRelationDeletedEngineEvent : public EngineEvent {
public:
    UserToRoomRelationDeletedEngineEvent(qint64 userId, qint64 roomId, const QList<qint64>& usersToNotify)
        : EngineEvent(Type::UserToRoomRelationDeleted), m_userId(userId), m_roomId(roomId), m_usersToNotify(usersToNotify)
    {
    }

    qint64 userId() const { return m_userId; }
    qint64 roomId() const { return m_roomId; }
    const QList<qint64>& usersToNotify() const { return m_usersToNotify; }

    QString toString() const override;

private:
    qint64 m_userId;
    qint64 m_roomId;
    QList<qint64> m_usersToNotify;
};
