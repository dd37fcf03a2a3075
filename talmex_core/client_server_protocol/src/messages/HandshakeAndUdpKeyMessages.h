#pragma once

// The handshake pair, the UDP key event and the screen-sharing end event.

#include "message_table/MessageTable.h"

#include "prime/HostPort.h"

#include <QByteArray>
#include <QList>

namespace client_server_protocol {

// The address and the type list are optional: a list of two values gives an
// address with an empty host and port 0 (not valid) and no types. The types
// are sorted and freed of repeats on read, so that they can be bisected.
#define TALMEX_HandshakeRequest_MEMBERS(M)                                                                     \
    M(qint32, clientProtocolVersion, wire::Int32, 0, Required, 0, "m_clientProtocolVersion")                   \
    M(HostPort, talmexServerHostPort, wire::HostPortPair, {}, AtLeast(3), HostPort(QString(), 0),              \
      "m_talmexServerHostPort.toString()")                                                                     \
    M(QList<qint16>, networkMessageTypesSupportedByClient, wire::SortedInt16List, {}, AtLeast(5), {},          \
      "m_networkMessageTypesSupportedByClient")
TALMEX_REQUEST_CLASS(HandshakeRequest, TALMEX_HandshakeRequest_MEMBERS)

// A redirect address that is not valid reads as the null address (stay).
// The server identifier and the type list are optional on read.
#define TALMEX_HandshakeResponse_MEMBERS(M)                                                                    \
    M(qint16, minProtocolVersionSupportedByServer, wire::Int16, 0, Required, 0,                                \
      "m_minProtocolVersionSupportedByServer")                                                                 \
    M(qint16, maxProtocolVersionSupportedByServer, wire::Int16, 0, Required, 0,                                \
      "m_maxProtocolVersionSupportedByServer")                                                                 \
    M(HostPort, redirectHostPort, RedirectHostPortWire, {}, Required, {}, "m_redirectHostPort.toString()")     \
    M(QByteArray, talmexServerId, wire::ByteArray, {}, AtLeast(7), {}, "QString(m_talmexServerId.toHex())")    \
    M(QList<qint16>, networkMessageTypesSupportedByServer, wire::SortedInt16List, {}, AtLeast(8), {},          \
      "m_networkMessageTypesSupportedByServer")
TALMEX_RESPONSE_CLASS(HandshakeResponse, TALMEX_HandshakeResponse_MEMBERS,
    // The handshake handler's constructor: the error and then the members.
    HandshakeResponse(qint32 requestId, const ResponseError& error, qint16 minProtocolVersionSupportedByServer,
                      qint16 maxProtocolVersionSupportedByServer, const HostPort& redirectHostPort,
                      const QByteArray& talmexServerId, const QList<qint16>& networkMessageTypesSupportedByServer);)

// The session's key for encrypted UDP datagrams; printed as its length only.
#define TALMEX_UdpCryptKeyChangedEvent_MEMBERS(M) \
    M(QByteArray, udpCryptKey, wire::ByteArray, {}, Required, {}, "m_udpCryptKey.size()")
TALMEX_EVENT_CLASS(UdpCryptKeyChangedEvent, TALMEX_UdpCryptKeyChangedEvent_MEMBERS)

#define TALMEX_ScreenSharingFinishedEvent_MEMBERS(M)                                                           \
    M(qint64, roomId, wire::Int64, 0, Required, 0, "m_roomId")                                                 \
    M(qint64, screenPublisherUserId, wire::Int64, 0, Required, 0, "m_screenPublisherUserId")
TALMEX_EVENT_CLASS(ScreenSharingFinishedEvent, TALMEX_ScreenSharingFinishedEvent_MEMBERS)

} // namespace client_server_protocol
