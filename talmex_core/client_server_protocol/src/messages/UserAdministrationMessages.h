#pragma once

// User administration requests and their bare responses.

#include "message_table/MessageTable.h"

#include "user/UserStatus.h"

namespace client_server_protocol {

#define TALMEX_SetUserStatusRequest_MEMBERS(M)                                                                   \
    M(qint64, userId, wire::Int64, 0, Required, 0, "m_userId")                                                   \
    M(UserStatus, userStatus, wire::Enum8<UserStatus>, UserStatus::Active, Required, UserStatus::Active,         \
      "m_userStatus.name()")
TALMEX_REQUEST_CLASS(SetUserStatusRequest, TALMEX_SetUserStatusRequest_MEMBERS)

#define TALMEX_SetUserStatusResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SetUserStatusResponse, TALMEX_SetUserStatusResponse_MEMBERS)

} // namespace client_server_protocol
