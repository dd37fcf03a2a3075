#include "RequestHandler.h"

#include "NetworkMessage.h"
#include "network_message_processor_impl/PasswordHashScrubber.h"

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

void RequestHandler::start()
{
    client_server_protocol::Response* response = handle();
    if (response != nullptr)
        emitResponse(response);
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

void RequestHandler::emitResponse(client_server_protocol::Response* response)
{
    // The one way out of every handler, so no handler can let a password
    // hash leave the server.
    response = network_message_processor_impl::withoutPasswordHashes(response);
    // A response nobody takes (the connection has gone) is freed unsent.
    if (!isSignalConnected(QMetaMethod::fromSignal(&RequestHandler::responseCreated))) {
        delete response;
        return;
    }
    Q_EMIT responseCreated(response);
}
