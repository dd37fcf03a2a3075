#pragma once

#include "impl/websockets/JsonEvent.h"

#include <QObject>
#include <QPointer>

class EngineEvent;
class QWebSocket;
class UserSession;

namespace http_request_processor_impl {

// One admitted client of the event stream: every engine event that concerns
// the session's user leaves as JSON text messages, in the order of the
// changes. Nothing the client sends is read. The connection lives on the main
// thread; its WebSocket may live on a socket thread, reached through that
// thread's context object only.
class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    // socketContext: an object of the WebSocket's thread.
    WebSocketConnection(QWebSocket* webSocket, QObject* socketContext, UserSession* userSession, QObject* parent);

    // The user's notifications of the engine event, in sending order; none
    // once the session is gone. The cache is the event's, shared with the
    // other connections.
    QList<QString> eventTexts(const EngineEvent& engineEvent, JsonEventCache* cache) const;

    // Read and copied on the main thread, used on the socket's thread.
    const QPointer<QWebSocket>& webSocket() const { return m_webSocket; }
    QObject* socketContext() const { return m_socketContext; }

public Q_SLOTS:
    // Normal closure (1000), when the user session ends.
    void closeWebSocket();

Q_SIGNALS:
    void disconnected();

private:
    QPointer<QWebSocket> m_webSocket;
    QObject* m_socketContext;
    QPointer<UserSession> m_userSession;
    JsonEventBuilder m_jsonEventBuilder;
};

} // namespace http_request_processor_impl
