#include "impl/websockets/WebSocketConnection.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "session/UserSession.h"

#include <QWebSocket>

namespace http_request_processor_impl {

WebSocketConnection::WebSocketConnection(QWebSocket* webSocket, UserSession* userSession, QObject* parent)
    : QObject(parent), m_webSocket(webSocket), m_userSession(userSession), m_jsonEventBuilder(userSession)
{
    connect(webSocket, &QWebSocket::disconnected, this, &WebSocketConnection::disconnected);
    connect(userSession->server()->engine(), &Engine::engineEvent, this, &WebSocketConnection::onEngineEvent);
}

void WebSocketConnection::closeWebSocket()
{
    if (m_webSocket)
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketConnection::onEngineEvent(const EngineEvent& engineEvent)
{
    if (!m_userSession || !m_webSocket)
        return;
    for (const JsonEvent& jsonEvent : m_jsonEventBuilder.build(engineEvent))
        m_webSocket->sendTextMessage(jsonEvent.toJsonText());
}

} // namespace http_request_processor_impl
