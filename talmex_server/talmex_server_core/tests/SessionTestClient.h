#pragma once

#include "NetworkMessageType.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QSslSocket>

class TcpConnection;

namespace client_server_protocol {
class NetworkMessage;
}

// A binary-protocol client over TLS on 127.0.0.1: it opens with one byte that
// makes the server take it for a binary client, sends its HandshakeRequest
// when asked and collects every message the server sends, decoded.
class SessionTestClient : public QObject {
public:
    using MessagePtr = QSharedPointer<client_server_protocol::NetworkMessage>;

    explicit SessionTestClient(quint16 port, bool useTls);

    bool waitForConnected();
    void sendHandshake();
    // Waits until a message of the type arrived (the first one not yet
    // taken by earlier waits) and returns all messages received up to and
    // including it, removing them from the inbox.
    QList<MessagePtr> takeUntil(client_server_protocol::NetworkMessageType type, int timeoutMs = 10000);

    bool isDisconnected() const { return m_isDisconnected; }
    // Closes the socket from the client's side.
    void close() { m_socket.abort(); }

    // The server's side of this client, once the test found it.
    TcpConnection* m_connection = nullptr;

private:
    void onReadyRead();

    QSslSocket m_socket;
    QByteArray m_buffer;
    QList<MessagePtr> m_inbox;
    bool m_isDisconnected = false;
};
