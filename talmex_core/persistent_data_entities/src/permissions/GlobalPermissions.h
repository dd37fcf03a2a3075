#pragma once

#include "permissions/PermissionState.h"

#include <QByteArray>
#include <QString>

#include <span>

// The seven system-wide rights of a user at one layer; field i is stored
// under key i + 1.
class GlobalPermissions {
public:
    GlobalPermissions() = default;
    GlobalPermissions(PermissionState canCreatePrivateRoom, PermissionState canCreatePublicRoom,
                      PermissionState canSeeOtherUsersPropertiesPersonalDetails,
                      PermissionState canChangePassword, PermissionState uiCanSeeTaskBoard,
                      PermissionState uiCanSeeMeetingBoard, PermissionState canRenewWebApiAccessToken);

    static const GlobalPermissions& allDenied();
    static const GlobalPermissions& allGranted();

    QByteArray toByteArray() const;
    // Accepts the map form and the older form of two leading Bools. On failure
    // logs and returns false, leaving *target unchanged.
    static bool fromByteArray(const QByteArray& bytes, GlobalPermissions* target);
    // All Inherited when the bytes cannot be read.
    static GlobalPermissions fromByteArray(const QByteArray& bytes);

    QString toString() const;

    // The seven fields in key order.
    using Field = PermissionState GlobalPermissions::*;
    static std::span<const Field> fieldsInKeyOrder();

    friend bool operator==(const GlobalPermissions&, const GlobalPermissions&) = default;

    PermissionState m_canCreatePrivateRoom;
    PermissionState m_canCreatePublicRoom;
    PermissionState m_canSeeOtherUsersPropertiesPersonalDetails;
    PermissionState m_canChangePassword;
    PermissionState m_uiCanSeeTaskBoard;
    PermissionState m_uiCanSeeMeetingBoard;
    PermissionState m_canRenewWebApiAccessToken;
};
