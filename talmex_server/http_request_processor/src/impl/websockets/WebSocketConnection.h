#pragma once

#include "impl/websockets/JsonEvent.h"

#include <QObject>
#include <QPointer>
#include <QWebSocketProtocol>

class EngineEvent;
class QTcpSocket;
class QWebSocket;
class UserSession;

namespace http_request_processor_impl {

// One admitted client of the event stream: every engine event that concerns
// the session's user leaves as JSON text messages, in the order of the
// changes. Nothing the client sends is read. The connection lives on the main
// thread; its WebSocket lives on a socket thread, reached through that
// thread's context object only. The notifications go, ready framed, straight
// to the socket under the WebSocket (the WebSocket itself writes only whole
// frames of its own: replies to pings and the close).
class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    // socket: the one the WebSocket was upgraded from, its child;
    // socketContext: an object of the WebSocket's thread.
    WebSocketConnection(QWebSocket* webSocket, QTcpSocket* socket, QObject* socketContext, UserSession* userSession,
                        QObject* parent);

    // The user's notifications of the engine event as frames, in sending
    // order; none once the session is gone. The cache is the event's, shared
    // with the other connections (those of the same user get the same frames).
    JsonEventFrames eventFrames(const EngineEvent& engineEvent, JsonEventCache* cache) const;

    // Read and copied on the main thread, used on the socket's thread.
    const QPointer<QWebSocket>& webSocket() const { return m_webSocket; }
    // Valid while the WebSocket is.
    QTcpSocket* socket() const { return m_socket; }
    QObject* socketContext() const { return m_socketContext; }

    // Closes the WebSocket on its thread, after what was queued to it.
    void close(QWebSocketProtocol::CloseCode closeCode, const QString& reason);

public Q_SLOTS:
    // Normal closure (1000), when the user session ends.
    void closeWebSocket();

Q_SIGNALS:
    void disconnected();

private:
    QPointer<QWebSocket> m_webSocket;
    QTcpSocket* m_socket;
    QObject* m_socketContext;
    QPointer<UserSession> m_userSession;
    JsonEventBuilder m_jsonEventBuilder;
};

} // namespace http_request_processor_impl
