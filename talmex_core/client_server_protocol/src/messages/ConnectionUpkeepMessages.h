#pragma once

// Server health, ping, connection initialisation and crash simulation messages.

#include "message_table/MessageTable.h"

#include "health/TalmexServerHealth.h"

#include <QByteArray>
#include <QString>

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

// The server's health sample, version and load. The last three values are
// read only from a list of eight or more; bytes that give no health sample
// refuse the message.
#define TALMEX_ServerHealthResponse_MEMBERS(M)                                                                   \
    M(TalmexServerHealth, talmexServerHealth, HealthSampleWire, {}, Required, {}, "m_talmexServerHealth.toString()") \
    M(QString, talmexServerVersion, wire::String, {}, Required, {}, "m_talmexServerVersion")                     \
    M(qint16, talmexServerMinProtocolVersion, wire::Int16, 0, Required, 0, "m_talmexServerMinProtocolVersion")   \
    M(qint16, talmexServerMaxProtocolVersion, wire::Int16, 0, Required, 0, "m_talmexServerMaxProtocolVersion")   \
    M(qint64, talmexServerUptimeInMillis, wire::Int64, 0, AtLeast(8), 0, "m_talmexServerUptimeInMillis")         \
    M(qint32, numberOfTcpConnections, wire::Int32, 0, AtLeast(8), 0, "m_numberOfTcpConnections")                 \
    M(qint32, numberOfUserSessions, wire::Int32, 0, AtLeast(8), 0, "m_numberOfUserSessions")
TALMEX_RESPONSE_CLASS(ServerHealthResponse, TALMEX_ServerHealthResponse_MEMBERS,
    static bool checkRead(ServerHealthResponse& message);)

// Asks the server to simulate a crash: 0 in the handling thread, 1 in a
// worker thread. Its reader never refuses a list: whatever is missing or of
// another type reads as 0.
class SimulateServerCrashRequest final : public Request {
public:
    static constexpr NetworkMessageType::Value kType = NetworkMessageType::SimulateServerCrashRequest;

    explicit SimulateServerCrashRequest(NullForm) : Request(kType) {}
    SimulateServerCrashRequest() : SimulateServerCrashRequest(NullForm{}) {}
    SimulateServerCrashRequest(qint32 requestId, qint8 crashThreadType)
        : Request(kType, requestId), m_crashThreadType(crashThreadType)
    {
    }

    static SimulateServerCrashRequest fromArgs(const ArgList& args);
    ArgList toArgs() const override;
    QString toString() const override;
    static SimulateServerCrashRequest sample() { return SimulateServerCrashRequest(7, 1); }

    qint8 crashThreadType() const { return m_crashThreadType; }

private:
    qint8 m_crashThreadType = 0;
};

} // namespace client_server_protocol
