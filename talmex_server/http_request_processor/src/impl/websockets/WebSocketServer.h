#pragma once

#include <QSet>
#include <QWebSocketServer>

class EngineEvent;
class QWebSocket;
class TalmexServer;
class UserSession;

namespace http_request_processor_impl {

class WebSocketConnection;

// The stream is one-way: clients send nothing the server reads, so frames and
// messages from them are kept small.
constexpr quint64 kMaxIncomingWebSocketFrameSize = 4096;
constexpr quint64 kMaxIncomingWebSocketMessageSize = 4096;
constexpr int kWebSocketHandshakeTimeoutMs = 10000;

// Takes over the sockets the detector found opening the event stream (it
// listens on no port of its own), performs the opening handshake, admits the
// clients whose session cookie names a live user session and keeps one
// WebSocketConnection per admitted client. It hands every engine event to all
// its connections at once, so that a notification many members get is
// written once.
class WebSocketServer : public QWebSocketServer {
    Q_OBJECT
public:
    WebSocketServer(TalmexServer* server, QObject* parent);

    // The session named by the handshake's "TalmexUserSessionId" cookies, or
    // null.
    UserSession* authenticate(QWebSocket* webSocket) const;

    const QSet<WebSocketConnection*>& webSocketConnections() const { return m_webSocketConnections; }

private Q_SLOTS:
    void onNewConnection();
    void onEngineEvent(const EngineEvent& engineEvent);

private:
    TalmexServer* m_server;
    QSet<WebSocketConnection*> m_webSocketConnections;
};

} // namespace http_request_processor_impl
