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
// changes. Nothing the client sends is read.
class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    WebSocketConnection(QWebSocket* webSocket, UserSession* userSession, QObject* parent);

    // Sends the user's notifications of the engine event; the cache is the
    // event's, shared with the other connections (the WebSocket server hands
    // every engine event to all its connections).
    void sendEngineEvent(const EngineEvent& engineEvent, JsonEventCache* cache);

public Q_SLOTS:
    // Normal closure (1000), when the user session ends.
    void closeWebSocket();

Q_SIGNALS:
    void disconnected();

private:
    QPointer<QWebSocket> m_webSocket;
    QPointer<UserSession> m_userSession;
    JsonEventBuilder m_jsonEventBuilder;
};

} // namespace http_request_processor_impl
