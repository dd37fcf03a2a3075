#pragma once

#include "NetworkMessageType.h"
#include "TlsTestClient.h"

#include <QList>

#include <memory>

class TcpConnection;

namespace client_server_protocol {
class NetworkMessage;
}

// A binary-protocol client over TLS on 127.0.0.1 with the server-side
// connection the test found for it. It opens with one byte that makes the
// server take it for a binary client, sends its HandshakeRequest when asked,
// and hands out what the server sent it in arrival order.
class SessionTestClient {
public:
    using MessagePtr = std::shared_ptr<client_server_protocol::NetworkMessage>;

    // Connects and completes the TLS handshake.
    bool connectTo(quint16 port);
    void sendHandshake();
    // Waits for the next message of the type and returns every message not
    // taken before, up to and including it; empty after the time-out.
    QList<MessagePtr> takeUntil(client_server_protocol::NetworkMessageType type, int timeoutMs = 10000);

    void close();
    bool isDisconnected() const { return !m_client.isConnected(); }

    // The server's side of this client, once the test found it.
    TcpConnection* m_connection = nullptr;

private:
    connection_test::TestClient m_client;
    qsizetype m_takenFrameCount = 0;
};
