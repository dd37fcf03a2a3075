#pragma once

#include "permissions/RoomPermissions.h"

#include <QByteArray>
#include <QString>

// A room's own layer of room rights and its rules for joining and leaving.
class RoomProperties {
public:
    RoomProperties() = default;

    QByteArray toByteArray() const;
    // Never fails: unreadable bytes give the default record, silently.
    static RoomProperties fromByteArray(const QByteArray& bytes);

    QString toString() const;

    friend bool operator==(const RoomProperties&, const RoomProperties&) = default;

    RoomPermissions m_specificRoomPermissions;
    bool m_autoAddNewUsersToThisRoom = false;
    bool m_canUserSelfAddToThisRoom = false;
    bool m_canUserSelfRemoveFromThisRoom = true;
};
