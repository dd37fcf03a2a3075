/*
 * Passes each call of the facade straight to its implementation object, which holds the server:
 * the permission check, the server lookup, both handler factories and each decoded message from a
 * connection. Only two members answer here without it: the static storage-failure text, which
 * needs no instance, and handleStatelessRequest.
 */
#include "NetworkMessageProcessor.h"

#include "NetworkMessage.h"
#include "network_message_processor_impl/NetworkMessageProcessorImpl.h"

NetworkMessageProcessor::NetworkMessageProcessor(TalmexServer* server, QObject* parent)
    : QObject(parent)
    // Without a parent the implementation goes with the facade.
    , m_impl(new network_message_processor_impl::NetworkMessageProcessorImpl(server, parent != nullptr ? parent : this))
{
}

// Defaulted: m_impl is not deleted here; it goes with the QObject parent it was given in the
// constructor.
NetworkMessageProcessor::~NetworkMessageProcessor() = default;

Permission NetworkMessageProcessor::checkPermission(const client_server_protocol::NetworkMessage& message,
                                                    qint64 userId) const
{
    return m_impl->checkPermission(message, userId);
}

QString NetworkMessageProcessor::storageFailureText()
{
    // One fixed wording, returned by a static member so every road can use it without an instance.
    return QStringLiteral("The server could not store the request's changes.");
}

TalmexServer* NetworkMessageProcessor::server() const
{
    return m_impl->server();
}

RequestHandler* NetworkMessageProcessor::createRequestHandler(const client_server_protocol::Request& request) const
{
    return m_impl->createRequestHandler(request);
}

RequestHandler* NetworkMessageProcessor::createRequestHandler(const client_server_protocol::Request& request,
                                                              qint64 userId, const QByteArray& userSessionId) const
{
    return m_impl->createRequestHandler(request, userId, userSessionId);
}

void NetworkMessageProcessor::onNetworkMessage(const client_server_protocol::NetworkMessage& networkMessage,
                                               TcpConnection* connection)
{
    m_impl->onNetworkMessage(networkMessage, connection);
}

RequestResult NetworkMessageProcessor::handleStatelessRequest(const client_server_protocol::Request& request,
                                                              qint64 userId)
{
    Q_UNUSED(request)
    Q_UNUSED(userId)
    return RequestResult{{}, QStringLiteral("Unsupported")};
}
