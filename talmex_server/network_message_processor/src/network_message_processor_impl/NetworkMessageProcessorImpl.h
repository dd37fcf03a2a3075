/*
 * Declares the processor that handles each message a connection receives. onNetworkMessage times
 * the message and passes it to process. process checks its bounds, then starts a pre-log-in
 * handler, or, given a live session and a granted permission, a logged-in handler. The
 * createRequestHandler overloads build handlers with an empty connection id, for callers outside
 * that path.
 */
#pragma once

#include "permission_watchers/Permission.h"

#include <QByteArray>
#include <QObject>

class RequestHandler;
class TalmexServer;
class TcpConnection;

namespace client_server_protocol {
class NetworkMessage;
} // namespace client_server_protocol

namespace network_message_processor_impl {

class NetworkMessageProcessorStats;

class NetworkMessageProcessorImpl : public QObject {
    Q_OBJECT
public:
    NetworkMessageProcessorImpl(TalmexServer* server, QObject* parent);

    void onNetworkMessage(const client_server_protocol::NetworkMessage& message, TcpConnection* connection);
    // Logs a denial before returning it.
    Permission checkPermission(const client_server_protocol::NetworkMessage& message, qint64 userId) const;

    // Builds only a pre-log-in handler; process treats a null result as no such handler.
    RequestHandler* createRequestHandler(const client_server_protocol::NetworkMessage& message) const;
    RequestHandler* createRequestHandler(const client_server_protocol::NetworkMessage& message, qint64 userId,
                                         const QByteArray& userSessionId) const;

    TalmexServer* server() const { return m_server; }
    NetworkMessageProcessorStats* stats() const { return m_stats; }

private:
    void process(const client_server_protocol::NetworkMessage& message, TcpConnection* connection);

    TalmexServer* m_server;
    // Created with this object as its Qt parent, so it is deleted with the processor.
    NetworkMessageProcessorStats* m_stats;
};

} // namespace network_message_processor_impl
