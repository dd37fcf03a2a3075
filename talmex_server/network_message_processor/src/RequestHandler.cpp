/*
 * Gives every request handler its shared life: init() stores the requester's ids and server, and
 * the connection and session are found again by id through the server's pools on each use. Both
 * ways to end the work, start() after handle() and finalize(), emit a non-null response through
 * emitResponse and then schedule deleteLater, so a handler ends after at most one answer.
 * abandonAfterStorageFailure ends it with storageFailed instead of a response.
 */
#include "RequestHandler.h"

#include "NetworkMessage.h"
#include "TalmexServer.h"
#include "network_message_processor_impl/PasswordHashScrubber.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QMetaMethod>

RequestHandler::RequestHandler() = default;

RequestHandler::~RequestHandler() = default;

void RequestHandler::init(qint64 userId, TalmexServer* server, const QByteArray& connectionId,
                          const QByteArray& userSessionId)
{
    m_userId = userId;
    m_server = server;
    m_connectionId = connectionId;
    m_userSessionId = userSessionId;
}

TcpConnection* RequestHandler::connection() const
{
    // Ids rather than pointers: a connection closed mid-work just yields null.
    if (m_connectionId.isEmpty() || m_server == nullptr)
        return nullptr;
    return m_server->tcpConnectionPool()->findByConnectionId(m_connectionId);
}

QHostAddress RequestHandler::peerAddress() const
{
    const TcpConnection* tcpConnection = connection();
    // The live connection's address wins over one set through setPeerAddress.
    return tcpConnection != nullptr ? tcpConnection->peerAddress() : m_peerAddress;
}

UserSession* RequestHandler::userSession() const
{
    if (m_userSessionId.isEmpty() || m_server == nullptr)
        return nullptr;
    return m_server->userSessionPool()->findByUserSessionId(m_userSessionId);
}

Engine* RequestHandler::engine() const
{
    // Not checked for null, so it needs init() to have set a server.
    return m_server->engine();
}

void RequestHandler::sendToConnection(const client_server_protocol::NetworkMessage& message) const
{
    if (TcpConnection* tcpConnection = connection())
        tcpConnection->sendToClient(message);
}

void RequestHandler::start()
{
    // The base handle() returns null, so a handler overriding neither emits nothing.
    client_server_protocol::Response* response = handle();
    if (response != nullptr)
        emitResponse(response);
    // Deletion waits for the event loop, so the code still on the stack after start() finds the
    // object alive.
    deleteLater();
}

client_server_protocol::Response* RequestHandler::handle()
{
    return nullptr;
}

void RequestHandler::finalize(client_server_protocol::Response* response)
{
    if (response != nullptr)
        emitResponse(response);
    deleteLater();
}

void RequestHandler::abandonAfterStorageFailure()
{
    // Emitted before deleteLater, so the receiver can answer while the handler still exists.
    Q_EMIT storageFailed();
    deleteLater();
}

RequestHandler* RequestHandler::ofReceiver(QObject* receiver)
{
    // Walks up the parents: for a timer or helper owned by a handler, the handler is returned.
    for (QObject* object = receiver; object != nullptr; object = object->parent()) {
        if (auto* handler = qobject_cast<RequestHandler*>(object))
            return handler;
    }
    return nullptr;
}

void RequestHandler::emitResponse(client_server_protocol::Response* response)
{
    // The one way out of every handler, so no handler can let a password
    // hash leave the server.
    response = network_message_processor_impl::withoutPasswordHashes(response);
    // A response nobody takes (the connection has gone) is freed unsent.
    if (!isSignalConnected(QMetaMethod::fromSignal(&RequestHandler::responseCreated))) {
        // The receiver owns an emitted response; with no receiver, the handler must free it.
        delete response;
        return;
    }
    Q_EMIT responseCreated(response);
}
