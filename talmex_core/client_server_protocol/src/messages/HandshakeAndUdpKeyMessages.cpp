/*
 * Defines the handshake request and response and the UDP-key and screen-sharing events from their
 * header member lists, and registers these four in one family table. One converted wire adapter
 * handles the response's redirect address: it writes the address unchanged and replaces an invalid
 * one with the null address on read. The response also has a constructor written by hand that
 * takes the error first.
 */
#include "messages/HandshakeAndUdpKeyMessages.h"

#include "impl/MessageCodec.h"
#include "impl/MessageFamilies.h"
#include "impl/MessageRegistry.h"

namespace client_server_protocol {

namespace {

// The write side of the redirect adapter passes the address through untouched, even if it is not
// valid.
HostPort sameRedirectHostPort(const HostPort& hostPort)
{
    return hostPort;
}

// The read side maps any address that isValid() rejects to a default HostPort, so the reader sees
// either a usable redirect or none.
HostPort validRedirectOrNull(const HostPort& hostPort)
{
    return hostPort.isValid() ? hostPort : HostPort();
}

using RedirectHostPortWire = wire::Converted<wire::HostPortPair, HostPort, &sameRedirectHostPort, &validRedirectOrNull>;

} // namespace

// Passes kType, request id and error to Response, then stores the five members in their declared
// wire order.
HandshakeResponse::HandshakeResponse(qint32 requestId, const ResponseError& error,
                                     qint16 minProtocolVersionSupportedByServer,
                                     qint16 maxProtocolVersionSupportedByServer, const HostPort& redirectHostPort,
                                     const QByteArray& talmexServerId,
                                     const QList<qint16>& networkMessageTypesSupportedByServer)
    : Response(kType, requestId, error)
    , m_minProtocolVersionSupportedByServer(minProtocolVersionSupportedByServer)
    , m_maxProtocolVersionSupportedByServer(maxProtocolVersionSupportedByServer)
    , m_redirectHostPort(redirectHostPort)
    , m_talmexServerId(talmexServerId)
    , m_networkMessageTypesSupportedByServer(networkMessageTypesSupportedByServer)
{
}

// Only HandshakeRequest is defined with LogReaderError; the other three use NoFlags.
TALMEX_DEFINE_MESSAGE(HandshakeRequest, TALMEX_HandshakeRequest_MEMBERS, LogReaderError)
TALMEX_DEFINE_MESSAGE(HandshakeResponse, TALMEX_HandshakeResponse_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(UdpCryptKeyChangedEvent, TALMEX_UdpCryptKeyChangedEvent_MEMBERS, NoFlags)
TALMEX_DEFINE_MESSAGE(ScreenSharingFinishedEvent, TALMEX_ScreenSharingFinishedEvent_MEMBERS, NoFlags)

namespace {
const MessageClassInfo kHandshakeAndUdpKeyFamily[] = {
    messageClassInfo<HandshakeRequest>(),
    messageClassInfo<HandshakeResponse>(),
    messageClassInfo<UdpCryptKeyChangedEvent>(),
    messageClassInfo<ScreenSharingFinishedEvent>(),
};
} // namespace

// Returns a span over the static array, so it stays valid for the life of the program.
std::span<const MessageClassInfo> handshakeAndUdpKeyMessageFamily()
{
    return kHandshakeAndUdpKeyFamily;
}

} // namespace client_server_protocol
