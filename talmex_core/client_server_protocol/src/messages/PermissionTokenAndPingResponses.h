#pragma once

// The answers to the basic permission queries, the web-API token renewal and
// the ping statistics requests. None has an error slot: the payload follows
// the request id directly.

#include "message_table/MessageTable.h"

#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "session/PingScore.h"
#include "session/PingTimes.h"

#include <QMultiMap>

namespace client_server_protocol {

using PingScoresByUser = QMultiMap<qint64, PingScore>;

#define TALMEX_BasicPrivateRoomPermissionsResponse_MEMBERS(M)                                                    \
    M(RoomPermissions, basicPrivateRoomPermissions, wire::PermissionSetBytes<RoomPermissions>, {}, Required, {}, \
      "m_basicPrivateRoomPermissions.toString()")
TALMEX_RESPONSE_CLASS(BasicPrivateRoomPermissionsResponse, TALMEX_BasicPrivateRoomPermissionsResponse_MEMBERS)

#define TALMEX_BasicPublicRoomPermissionsResponse_MEMBERS(M)                                                    \
    M(RoomPermissions, basicPublicRoomPermissions, wire::PermissionSetBytes<RoomPermissions>, {}, Required, {}, \
      "m_basicPublicRoomPermissions.toString()")
TALMEX_RESPONSE_CLASS(BasicPublicRoomPermissionsResponse, TALMEX_BasicPublicRoomPermissionsResponse_MEMBERS)

#define TALMEX_BasicGlobalPermissionsResponse_MEMBERS(M)                                                        \
    M(GlobalPermissions, basicGlobalPermissions, wire::PermissionSetBytes<GlobalPermissions>, {}, Required, {}, \
      "m_basicGlobalPermissions.toString()")
TALMEX_RESPONSE_CLASS(BasicGlobalPermissionsResponse, TALMEX_BasicGlobalPermissionsResponse_MEMBERS)

// The raw token bytes; the debug text shows only their length.
#define TALMEX_RenewWebApiAccessTokenResponse_MEMBERS(M)                                                        \
    M(QByteArray, webApiAccessToken, wire::ByteArray, {}, Required, {}, "m_webApiAccessToken.length()")
TALMEX_RESPONSE_CLASS(RenewWebApiAccessTokenResponse, TALMEX_RenewWebApiAccessTokenResponse_MEMBERS,
    // Secrets, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {1};)

// (user id, ping times) pairs without a count; never refused after the id.
#define TALMEX_PingTimesResponse_MEMBERS(M)                                                                     \
    M(PingTimes, pingTimes, PingTimePairs, {}, Required, {}, "m_pingTimes.toString()")
TALMEX_RESPONSE_CLASS(PingTimesResponse, TALMEX_PingTimesResponse_MEMBERS)

// 12-byte little-endian records: user id, latency, jitter.
#define TALMEX_PingScoresResponse_MEMBERS(M)                                                                    \
    M(PingScoresByUser, pingScores, PingScoreRecords, {}, Required, {}, nullptr)
TALMEX_RESPONSE_CLASS(PingScoresResponse, TALMEX_PingScoresResponse_MEMBERS)

} // namespace client_server_protocol
