/*
 * Declares the password, permission and session message classes from X-macro member lists. Each
 * M(...) entry gives a member's C++ type, name, wire codec and debug label, and the class macros
 * here and TALMEX_DEFINE_MESSAGE in the .cpp expand the same list. UserSessionInfos wraps the
 * shared session list type so it can carry its own debug text. Requests and responses come in
 * pairs, several responses have no members, and the forced-password response lists
 * kSecretValueIndexes for its temporary password.
 */
#pragma once

// Forced password changes, personal and room-specific permissions, and the
// listing and deletion of a user's sessions.

#include "message_table/MessageTable.h"

#include "impl/EntitySerializers.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "session/UserSessionInfo.h"

#include <QByteArray>
#include <QString>

namespace client_server_protocol {

// A user's session list; its debug text gives the count.
class UserSessionInfos : public client_server_protocol_impl::UserSessionInfoList {
public:
    // Empty list; this is what the response member's {} default builds.
    UserSessionInfos() = default;
    // Not explicit, so a plain UserSessionInfoList converts implicitly wherever UserSessionInfos
    // is expected, including the UserSessionInfosResponse constructor.
    UserSessionInfos(const client_server_protocol_impl::UserSessionInfoList& infos)
        : client_server_protocol_impl::UserSessionInfoList(infos)
    {
    }
    // Defined in the .cpp; gives the count only, never the entries.
    QString toString() const;
};

#define TALMEX_ForceUserToChangeItsPasswordRequest_MEMBERS(M) \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")
// Every class declared in this header has a matching TALMEX_DEFINE_MESSAGE and a family-table
// entry in PasswordPermissionAndSessionMessages.cpp, twelve in all. A class left out of that table
// is not in the span passwordPermissionAndSessionMessageFamily returns.
TALMEX_REQUEST_CLASS(ForceUserToChangeItsPasswordRequest, TALMEX_ForceUserToChangeItsPasswordRequest_MEMBERS)

// The new temporary password prints its length only.
#define TALMEX_ForceUserToChangeItsPasswordResponse_MEMBERS(M) \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")  \
    M(QString, newTemporaryPassword, wire::String, {}, Required, {}, "m_newTemporaryPassword.length()")
TALMEX_RESPONSE_CLASS(ForceUserToChangeItsPasswordResponse, TALMEX_ForceUserToChangeItsPasswordResponse_MEMBERS,
    ForceUserToChangeItsPasswordResponse(qint32 requestId, const ResponseError& error, qint64 userId,
                                         const QString& newTemporaryPassword);
    // The temporary password, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {3};)

// Prints the room id before the user id, unlike the wire.
#define TALMEX_SetPersonalRoomPermissionsRequest_MEMBERS(M)                                              \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                           \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                           \
    M(RoomPermissions, personalRoomPermissions, RoomPermissionsWire, {}, Required, {},                   \
      "m_personalRoomPermissions.toString()")
TALMEX_REQUEST_CLASS(SetPersonalRoomPermissionsRequest, TALMEX_SetPersonalRoomPermissionsRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetPersonalRoomPermissionsResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetPersonalGlobalPermissionsRequest_MEMBERS(M)                                            \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                           \
    M(GlobalPermissions, personalGlobalPermissions, GlobalPermissionsWire, {}, Required, {},             \
      "m_personalGlobalPermissions.toString()")
TALMEX_REQUEST_CLASS(SetPersonalGlobalPermissionsRequest, TALMEX_SetPersonalGlobalPermissionsRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetPersonalGlobalPermissionsResponse, TALMEX_NO_MEMBERS)

#define TALMEX_SetSpecificRoomPermissionsRequest_MEMBERS(M)                                              \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                           \
    M(RoomPermissions, specificRoomPermissions, RoomPermissionsWire, {}, Required, {},                   \
      "m_specificRoomPermissions.toString()")
TALMEX_REQUEST_CLASS(SetSpecificRoomPermissionsRequest, TALMEX_SetSpecificRoomPermissionsRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(SetSpecificRoomPermissionsResponse, TALMEX_NO_MEMBERS)

// The session id hash prints in hexadecimal.
#define TALMEX_DeleteUserSessionRequest_MEMBERS(M) \
    M(QByteArray, userSessionIdHash, wire::ByteArray, {}, Required, {}, "userSessionIdHash")
TALMEX_REQUEST_CLASS(DeleteUserSessionRequest, TALMEX_DeleteUserSessionRequest_MEMBERS)
TALMEX_RESPONSE_CLASS(DeleteUserSessionResponse, TALMEX_NO_MEMBERS)

#define TALMEX_UserSessionInfosRequest_MEMBERS(M) \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")
TALMEX_REQUEST_CLASS(UserSessionInfosRequest, TALMEX_UserSessionInfosRequest_MEMBERS)

#define TALMEX_UserSessionInfosResponse_MEMBERS(M)                                                      \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                         \
    M(UserSessionInfos, userSessionInfos, UserSessionInfosWire, {}, Required, {}, "m_userSessionInfos.size()")
TALMEX_RESPONSE_CLASS(UserSessionInfosResponse, TALMEX_UserSessionInfosResponse_MEMBERS,
    UserSessionInfosResponse(qint32 requestId, const ResponseError& error, qint64 userId,
                             const UserSessionInfos& userSessionInfos);)

} // namespace client_server_protocol
