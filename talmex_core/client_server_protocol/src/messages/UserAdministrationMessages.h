/*
 * Declares the user administration requests and their bare responses as member-list macros, which
 * the request and response class macros turn into classes. Each M row gives the value type, the
 * accessor name, the wire codec, the defaults, the presence rule and the label that toString
 * prints. Because of those labels, passwords print only as lengths and properties print through
 * their own toString. The rows follow the request id in list order: SetUserPasswordRequest has
 * userId at 1 and its two passwords at 2 and 3, which are the indexes it marks as secret.
 */
#pragma once

// User administration requests (creation, name, password, profile fields,
// administrator role, status), the ping statistics requests and the bare
// responses of the profile, role and status changes.

#include "message_table/MessageTable.h"

#include "user/UserProperties.h"
#include "user/UserStatus.h"

namespace client_server_protocol {

// The properties are optional on the wire: missing, mistyped or unreadable
// bytes give the default properties.
#define TALMEX_CreateUserRequest_MEMBERS(M)                                                                      \
    M(QString, userName, wire::String, {}, Required, {}, "m_userName")                                           \
    M(QString, password, wire::String, {}, Required, {}, "m_password.length()")                                  \
    M(UserProperties, userProperties, LenientUserPropertiesBytes, {}, Required, {}, "m_userProperties.toString()")
// The request id is at index 0 and the user name at 1, so index 2 is the password. The properties
// at 3 and the user name are not marked, and the name prints as it stands under its plain
// m_userName label. For a refused list, the tests accept either the whole quoted list or a record
// carrying a "(hidden" marker.
TALMEX_REQUEST_CLASS(CreateUserRequest, TALMEX_CreateUserRequest_MEMBERS,
    // Secrets, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {2};)

#define TALMEX_SetUserNameRequest_MEMBERS(M)                                                                     \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                   \
    M(QString, userName, wire::String, {}, Required, {}, "m_userName")
TALMEX_REQUEST_CLASS(SetUserNameRequest, TALMEX_SetUserNameRequest_MEMBERS)

#define TALMEX_SetUserPasswordRequest_MEMBERS(M)                                                                 \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                   \
    M(QString, currentPassword, wire::String, {}, Required, {}, "m_currentPassword.length()")                    \
    M(QString, newPassword, wire::String, {}, Required, {}, "m_newPassword.length()")
TALMEX_REQUEST_CLASS(SetUserPasswordRequest, TALMEX_SetUserPasswordRequest_MEMBERS,
    // Secrets, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {2, 3};)

#define TALMEX_PingScoresRequest_MEMBERS TALMEX_NO_MEMBERS
TALMEX_REQUEST_CLASS(PingScoresRequest, TALMEX_PingScoresRequest_MEMBERS)

#define TALMEX_PingTimesRequest_MEMBERS(M)                                                                       \
    M(qint32, maxPingTimesCount, wire::Int32, 0, Required, 0, "m_maxPingTimesCount")
TALMEX_REQUEST_CLASS(PingTimesRequest, TALMEX_PingTimesRequest_MEMBERS)

#define TALMEX_SetUserProfileFieldsRequest_MEMBERS(M)                                                            \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                   \
    M(UserProperties, userProfileFields, wire::Record<UserProperties>, {}, Required, {},                         \
      "m_userProfileFields.toString()")
TALMEX_REQUEST_CLASS(SetUserProfileFieldsRequest, TALMEX_SetUserProfileFieldsRequest_MEMBERS)

#define TALMEX_SetUserProfileFieldsResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetUserProfileFieldsResponse, TALMEX_SetUserProfileFieldsResponse_MEMBERS)

#define TALMEX_SetUserAdminRoleRequest_MEMBERS(M)                                                                \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                   \
    M(bool, isAdmin, wire::Bool, false, Required, false, "m_isAdmin")
TALMEX_REQUEST_CLASS(SetUserAdminRoleRequest, TALMEX_SetUserAdminRoleRequest_MEMBERS)

#define TALMEX_SetUserAdminRoleResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetUserAdminRoleResponse, TALMEX_SetUserAdminRoleResponse_MEMBERS)

#define TALMEX_SetUserStatusRequest_MEMBERS(M)                                                                   \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                   \
    M(UserStatus, userStatus, wire::Enum8<UserStatus>, UserStatus::Active, Required, UserStatus::Active,         \
      "m_userStatus.name()")
TALMEX_REQUEST_CLASS(SetUserStatusRequest, TALMEX_SetUserStatusRequest_MEMBERS)

#define TALMEX_SetUserStatusResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetUserStatusResponse, TALMEX_SetUserStatusResponse_MEMBERS)

} // namespace client_server_protocol
