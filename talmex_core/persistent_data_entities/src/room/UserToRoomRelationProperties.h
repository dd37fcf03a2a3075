#pragma once

#include "permissions/RoomPermissions.h"

#include <QByteArray>
#include <QString>

// A member's own settings of a room and personal layer of room rights.
class UserToRoomRelationProperties {
public:
    UserToRoomRelationProperties() = default;

    QByteArray toByteArray() const;
    // Never fails: unreadable bytes give the default record, silently.
    static UserToRoomRelationProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

    friend bool operator==(const UserToRoomRelationProperties&, const UserToRoomRelationProperties&) = default;

    bool m_isModerator = false;
    bool m_isArchived = false;
    bool m_isPinned = false;
    bool m_isNotificationsMuted = false;
    RoomPermissions m_personalRoomPermissions;
};
