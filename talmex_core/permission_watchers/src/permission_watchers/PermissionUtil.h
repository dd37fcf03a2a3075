#pragma once

#include <QtGlobal>

class Engine;
class GlobalPermissions;
class RoomPermissions;

// A user's effective rights, merged from the layers of permission settings.
// The results hold only Denied and Granted, never Inherited.
class PermissionUtil {
public:
    // The server's basic global rights, then the user's personal ones; all
    // Denied for a user that is not stored. Administrators are not treated
    // specially here.
    static GlobalPermissions userGlobalPermissions(qint64 userId, Engine* engine);
    // All Denied without a membership (administrators included), a user or a
    // room; all Granted for a member who is an active administrator; the
    // basic private-room rights in a private room; in a public room the basic
    // public-room rights, and for a member who is no moderator the room's own
    // rights as a restricting layer and the member's personal ones above.
    static RoomPermissions userRoomPermissions(qint64 userId, qint64 roomId, Engine* engine);
    // Inherited becomes Denied; a denied right to send, to edit or to use the
    // intercom denies the rights that depend on it.
    static RoomPermissions finalizeRoomPermissions(const RoomPermissions& roomPermissions);
};
