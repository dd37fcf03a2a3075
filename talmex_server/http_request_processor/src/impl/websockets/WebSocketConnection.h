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

public Q_SLOTS:
    // Normal closure (1000), when the user session ends.
    void closeWebSocket();

Q_SIGNALS:
    void disconnected();

private Q_SLOTS:
    void onEngineEvent(const EngineEvent& engineEvent);

private:
    QPointer<QWebSocket> m_webSocket;
    QPointer<UserSession> m_userSession;
    JsonEventBuilder m_jsonEventBuilder;
};

} // namespace http_request_processor_impl
