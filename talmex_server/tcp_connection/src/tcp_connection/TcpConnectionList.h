#pragma once

#include <QByteArray>
#include <QList>

class TcpConnection;

namespace client_server_protocol {
class NetworkMessage;
}

// Connections passed around by value; owns none of them.
class TcpConnectionList : public QList<TcpConnection*> {
public:
    TcpConnectionList() = default;
    TcpConnectionList(const QList<TcpConnection*>& connections) : QList<TcpConnection*>(connections) {}
    TcpConnectionList(std::initializer_list<TcpConnection*> connections) : QList<TcpConnection*>(connections) {}

    // The connections whose protocol version lies in [minVersion, maxVersion],
    // in list order, without null entries and duplicates (both logged).
    TcpConnectionList allByClientProtocolVersionRange(qint16 minVersion, qint16 maxVersion) const;
    // Removes every connection bound to the session (and null entries).
    void removeAllByUserSessionId(const QByteArray& userSessionId);
    // Sends the message to every connection that completed its handshake,
    // each once. The message is copied once and encoded once per compression
    // choice on the socket-worker threads; every connection shares the bytes.
    void sendToClients(const client_server_protocol::NetworkMessage& networkMessage) const;
};
