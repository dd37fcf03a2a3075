#pragma once

// Ping, connection initialisation and crash simulation messages.

#include "message_table/MessageTable.h"

#include <QByteArray>

namespace client_server_protocol {

#define TALMEX_PingRequest_MEMBERS(M)                                                                     \
    M(qint64, clientTimestampUtcInMillis, wire::Int64, 0, Required, 0, "m_clientTimestampUtcInMillis")    \
    M(qint16, previousRoundTripTimeInMillis, wire::Int16, 0, AtLeast(3), 0, "m_previousRoundTripTimeInMillis")
TALMEX_REQUEST_CLASS(PingRequest, TALMEX_PingRequest_MEMBERS)

#define TALMEX_PingResponse_MEMBERS(M)                                                                    \
    M(qint64, clientTimestampUtcInMillis, wire::Int64, 0, Required, 0, "m_clientTimestampUtcInMillis")    \
    M(qint64, serverTimestampUtcInMillis, wire::Int64, 0, AtLeast(3), 0, "m_serverTimestampUtcInMillis")
TALMEX_RESPONSE_CLASS(PingResponse, TALMEX_PingResponse_MEMBERS)

// Joins a further connection to an existing user session. The session id is
// a bearer secret and prints as its length only.
#define TALMEX_InitConnectionRequest_MEMBERS(M) \
    M(QByteArray, userSessionId, wire::ByteArray, {}, Required, {}, "m_userSessionId.size()")
TALMEX_REQUEST_CLASS(InitConnectionRequest, TALMEX_InitConnectionRequest_MEMBERS,
    // The session id, hidden in the record of a list that does not read.
    static constexpr qint64 kSecretValueIndexes[] = {1};)

#define TALMEX_InitConnectionResponse_MEMBERS(M) \
    M(Status, status, InitConnectionStatusWire, UnknownError, Required, UnknownError, "m_status")
TALMEX_RESPONSE_CLASS(InitConnectionResponse, TALMEX_InitConnectionResponse_MEMBERS,
    enum Status : qint8 {
        Success = 0,
        UserSessionNotFoundError = 1,
        UnknownError = 3,
    };
    // The status of the number; any other number is logged and gives UnknownError.
    static Status castToStatus(signed char value);)

#define TALMEX_SimulateServerCrashResponse_MEMBERS TALMEX_NO_MEMBERS
TALMEX_RESPONSE_CLASS(SimulateServerCrashResponse, TALMEX_SimulateServerCrashResponse_MEMBERS)

} // namespace client_server_protocol
