#include "impl/websockets/WebSocketConnection.h"

#include "session/UserSession.h"

#include <QWebSocket>

namespace http_request_processor_impl {

WebSocketConnection::WebSocketConnection(QWebSocket* webSocket, UserSession* userSession, QObject* parent)
    : QObject(parent), m_webSocket(webSocket), m_userSession(userSession), m_jsonEventBuilder(userSession)
{
    connect(webSocket, &QWebSocket::disconnected, this, &WebSocketConnection::disconnected);
}

void WebSocketConnection::closeWebSocket()
{
    if (m_webSocket)
        m_webSocket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketConnection::sendEngineEvent(const EngineEvent& engineEvent, JsonEventCache* cache)
{
    if (!m_userSession || !m_webSocket)
        return;
    for (const QString& text : m_jsonEventBuilder.build(engineEvent, cache))
        m_webSocket->sendTextMessage(text);
}

} // namespace http_request_processor_impl
