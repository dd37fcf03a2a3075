/*
 * Answers the connection-upkeep requests, each at once with a newly allocated response. The
 * handshake stores the client's protocol version on the connection. Ping pairs the client's and
 * the server's clocks and files the last round trip under the connection's session.
 * Init-connection binds an unbound connection to an existing session, and logout ends the
 * requester's session. The session id bound on the TcpConnection is their shared state: ping reads
 * it and init-connection sets it once. connectionHandlers exposes the four handler types through a
 * static table.
 */
#include "network_message_processor_impl/connection/ConnectionRequestHandlers.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/ServerPropertyEngine.h"
#include "network_message_processor_impl/ProtocolVersion.h"
#include "network_message_processor_impl/RequestHandlerFactory.h"
#include "prime/HostPort.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"

#include <QDateTime>
#include <QDebug>

namespace network_message_processor_impl {

namespace csp = client_server_protocol;

csp::Response* HandshakeRequestHandler::handle()
{
    const int clientVersion = m_request.clientProtocolVersion();
    // Stored even when it differs from the server's, so the connection records what the client
    // speaks whatever the outcome.
    if (TcpConnection* tcpConnection = connection())
        tcpConnection->setClientProtocolVersion(clientVersion);
    csp::ResponseError error;
    // Only an exact match is accepted, so the lowest and highest versions sent back are both
    // kTalmexProtocolVersion. A client sending 7 to a server at 8 gets this error, yet still a
    // full response with the server's version, id and message types.
    if (clientVersion != kTalmexProtocolVersion) {
        error = csp::ResponseError(QStringLiteral("Unsupported protocol version provided by client: %1; while server "
                                                  "expects protocol version from %2 to %2")
                                       .arg(clientVersion)
                                       .arg(kTalmexProtocolVersion));
    }
    return new csp::HandshakeResponse(m_request.requestId(), error, kTalmexProtocolVersion, kTalmexProtocolVersion,
                                      HostPort(), engine()->serverPropertyEngine()->getTalmexServerId(),
                                      csp::NetworkMessageType::allValues());
}

csp::Response* PingRequestHandler::handle()
{
    // The server's time is read here as milliseconds since the epoch and sent beside the client's
    // own timestamp, so the client can compare the two clocks.
    auto* response = new csp::PingResponse(m_request.requestId(), m_request.clientTimestampUtcInMillis(),
                                           QDateTime::currentMSecsSinceEpoch());
    const TcpConnection* tcpConnection = connection();
    // Only a connection bound to a session records ping times; an unbound one just gets its reply.
    if (tcpConnection != nullptr && !tcpConnection->userSessionId().isEmpty()) {
        if (UserSession* session = m_server->userSessionPool()->findByUserSessionId(tcpConnection->userSessionId()))
            session->pingTimes().append(m_request.previousRoundTripTimeInMillis());
        else
            qCritical() << "UserSession not found by userSessionId=" << QString::fromLatin1(tcpConnection->userSessionId().toHex());
    }
    return response;
}

csp::Response* InitConnectionRequestHandler::handle()
{
    const QByteArray& userSessionId = m_request.userSessionId();
    TcpConnection* tcpConnection = connection();
    const QByteArray boundUserSessionId = tcpConnection != nullptr ? tcpConnection->userSessionId() : QByteArray();
    // Example: a connection bound to A that asks for A passes on; one that asks for B stops here
    // with UnknownError.
    if (!boundUserSessionId.isEmpty() && boundUserSessionId != userSessionId) {
        // A connection keeps the session it is bound to: another session's
        // id, live or not, is refused and changes nothing.
        return new csp::InitConnectionResponse(m_request.requestId(), csp::InitConnectionResponse::UnknownError);
    }
    // An empty id is never looked up and ends as UserSessionNotFoundError.
    UserSession* session =
        userSessionId.isEmpty() ? nullptr : m_server->userSessionPool()->findByUserSessionId(userSessionId);
    // Only an unbound connection is bound; one already bound to this id is left as it is.
    if (session != nullptr && tcpConnection != nullptr && boundUserSessionId.isEmpty())
        tcpConnection->setUserSessionId(userSessionId);
    return new csp::InitConnectionResponse(m_request.requestId(),
                                           session != nullptr ? csp::InitConnectionResponse::Success
                                                              : csp::InitConnectionResponse::UserSessionNotFoundError);
}

csp::Response* LogoutRequestHandler::handle()
{
    // A log-out answered as done stays done: its snapshot goes in this pass.
    if (UserSession* session = userSession())
        session->endWithItsSnapshot();
    // The answer carries no error even when there is no session to end.
    return new csp::LogoutResponse(m_request.requestId(), csp::ResponseError());
}

namespace {

const RequestHandlerTableEntry kConnectionHandlers[] = {
    handlerEntry<HandshakeRequestHandler>(),
    handlerEntry<PingRequestHandler>(),
    handlerEntry<InitConnectionRequestHandler>(),
    handlerEntry<LogoutRequestHandler>(),
};

} // namespace

std::span<const RequestHandlerTableEntry> connectionHandlers()
{
    return kConnectionHandlers;
}

} // namespace network_message_processor_impl
