#pragma once

#include "permission_watchers/Permission.h"

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class RequestHandler;
class TalmexServer;
class TcpConnection;

namespace client_server_protocol {
class NetworkMessage;
class Request;
class Response;
} // namespace client_server_protocol

namespace network_message_processor_impl {
class NetworkMessageProcessorImpl;
} // namespace network_message_processor_impl

// What handleStatelessRequest answers.
struct RequestResult {
    QSharedPointer<client_server_protocol::Response> m_response;
    QString m_errorText;
};

// Takes every message a binary client connection decoded, on the main thread:
// the pre-log-in requests go straight to their handlers; every other message
// needs the session bound to its connection, whose expiry it restarts, and
// passes the permission check before its handler runs. Refusals are answers
// (an error response or a ServerErrorEvent), never disconnections.
//
// The web interface reaches the permission check and both handler factories
// through it too; the handlers it gets have no connection and answer only
// through RequestHandler::responseCreated.
class NetworkMessageProcessor : public QObject {
    Q_OBJECT
public:
    // The implementation is made with the same parent, so both go with it.
    NetworkMessageProcessor(TalmexServer* server, QObject* parent);
    ~NetworkMessageProcessor() override;

    Permission checkPermission(const client_server_protocol::NetworkMessage& message, qint64 userId) const;
    TalmexServer* server() const;

    // The error text of a request whose reads or writes the storage refused
    // (a database locked by another process, a full disk), on every road.
    static QString storageFailureText();

    // Neither connected nor started; null for a type without a handler (of
    // the nine pre-log-in types, for the first).
    RequestHandler* createRequestHandler(const client_server_protocol::Request& request) const;
    RequestHandler* createRequestHandler(const client_server_protocol::Request& request, qint64 userId,
                                         const QByteArray& userSessionId) const;

public Q_SLOTS:
    void onNetworkMessage(const client_server_protocol::NetworkMessage& networkMessage, TcpConnection* connection);
    // Serves nothing: a null response and the text "Unsupported".
    RequestResult handleStatelessRequest(const client_server_protocol::Request& request, qint64 userId);

private:
    network_message_processor_impl::NetworkMessageProcessorImpl* m_impl;
};
