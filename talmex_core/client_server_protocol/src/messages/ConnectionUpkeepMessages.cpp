/*
 * Implements the connection-upkeep messages: the init-connection status check, the health-sample
 * wire helper with its post-read check, the hand-written crash-simulation request and the family
 * table. Most messages are generated by TALMEX_DEFINE_MESSAGE from the header's member lists;
 * SimulateServerCrashRequest instead reads and writes its own list.
 */
#include "messages/ConnectionUpkeepMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/EntitySerializers.h"
#include "impl/MessageRegistry.h"
#include "serialization/ArgReader.h"

namespace client_server_protocol {

InitConnectionResponse::Status InitConnectionResponse::castToStatus(signed char value)
{
    // Numbers are checked against the listed statuses because the enum skips 2: castToStatus(2),
    // like castToStatus(-1), logs and returns UnknownError.
    switch (value) {
    case Success:
    case UserSessionNotFoundError:
    case UnknownError:
        return Status(value);
    }
    qCritical() << "Unexpected statusValue:" << int(value);
    return UnknownError;
}

using InitConnectionStatusWire =
    wire::CastEnum8<InitConnectionResponse::Status, &InitConnectionResponse::castToStatus>;

namespace {

// The health sample's bytes. The serialiser's verdict is not consulted: what
// counts is whether a sample came out (ServerHealthResponse::checkRead).
struct HealthSampleWire {
    static constexpr int kWidth = 1;
    static void write(ArgList& args, const TalmexServerHealth& value)
    {
        args.append(ServerHealthSerializer::toByteArray(value));
    }
    static bool read(const ArgList& args, qint64 index, TalmexServerHealth* value, ReadFailure* failure)
    {
        QByteArray bytes;
        if (!wire::ByteArray::read(args, index, &bytes, failure))
            return false;
        TalmexServerHealth health;
        ServerHealthSerializer::fromByteArray(bytes, &health);
        *value = health;
        return true;
    }
};

} // namespace

// Returns false for a null sample so the whole response is refused rather than delivered with an
// empty health record.
bool ServerHealthResponse::checkRead(ServerHealthResponse& message)
{
    if (!message.m_talmexServerHealth.isNull())
        return true;
    qCritical() << "Cannot create ChatServerHealth from QByteArray";
    return false;
}

SimulateServerCrashRequest SimulateServerCrashRequest::fromArgs(const ArgList& args)
{
    ArgReader reader(args);
    const qint32 requestId = reader.readInt32();
    qint8 crashThreadType = 0;
    // A list holding only the request id leaves the crash type at 0, the handling-thread crash.
    if (reader.hasNext())
        crashThreadType = reader.readInt8();
    return SimulateServerCrashRequest(requestId, crashThreadType);
}

ArgList SimulateServerCrashRequest::toArgs() const
{
    ArgList args;
    // Request id first, then the type, the order fromArgs reads them in.
    args.append(requestId());
    args.append(m_crashThreadType);
    return args;
}

QString SimulateServerCrashRequest::toString() const
{
    // The builder's label is the short class name taken from this fully qualified method name.
    ToStringBuilder builder(
        StringUtil::shortClassNameFromFullMethodName(QStringLiteral("client_server_protocol::SimulateServerCrashRequest::toString")));
    builder.add(QStringLiteral("m_isNull"), isNull());
    builder.add(QStringLiteral("requestId()"), requestId());
    builder.add(QStringLiteral("m_crashThreadType"), qint64(m_crashThreadType));
    return builder.toString();
}

// SimulateServerCrashResponse is the one response here defined with NoFlags instead of
// NoErrorSlot; the request is hand-written above and has no line here.
TALMEX_DEFINE_MESSAGE(ServerHealthResponse, TALMEX_ServerHealthResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(PingRequest, TALMEX_PingRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(PingResponse, TALMEX_PingResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(InitConnectionRequest, TALMEX_InitConnectionRequest_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(InitConnectionResponse, TALMEX_InitConnectionResponse_MEMBERS, NoErrorSlot)
TALMEX_DEFINE_MESSAGE(SimulateServerCrashResponse, TALMEX_SimulateServerCrashResponse_MEMBERS, NoFlags)

namespace {
// SimulateServerCrashRequest enters the family through messageClassInfo like the generated
// messages.
const MessageClassInfo kConnectionUpkeepFamily[] = {
    messageClassInfo<PingRequest>(),
    messageClassInfo<PingResponse>(),
    messageClassInfo<InitConnectionRequest>(),
    messageClassInfo<InitConnectionResponse>(),
    messageClassInfo<SimulateServerCrashResponse>(),
    messageClassInfo<SimulateServerCrashRequest>(),
    messageClassInfo<ServerHealthResponse>(),
};
} // namespace

std::span<const MessageClassInfo> connectionUpkeepMessageFamily()
{
    return kConnectionUpkeepFamily;
}

} // namespace client_server_protocol
