#include "impl/websockets/WebSocketConnection.h"

#include "impl/websockets/WebSocketServer.h"

#include "session/UserSession.h"

#include <QWebSocket>

namespace http_request_processor_impl {

WebSocketConnection::WebSocketConnection(QWebSocket* webSocket, QTcpSocket* socket, QObject* socketContext,
                                         UserSession* userSession, QObject* parent)
    : QObject(parent)
    , m_webSocket(webSocket)
    , m_socket(socket)
    , m_socketContext(socketContext)
    , m_userSession(userSession)
    , m_jsonEventBuilder(userSession)
{
    connect(webSocket, &QWebSocket::disconnected, this, &WebSocketConnection::disconnected);
}

void WebSocketConnection::closeWebSocket()
{
    close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebSocketConnection::close(QWebSocketProtocol::CloseCode closeCode, const QString& reason)
{
    QMetaObject::invokeMethod(m_socketContext, [webSocket = m_webSocket, closeCode, reason] {
        WebSocketServer::writeGatheredFrames();
        if (webSocket)
            webSocket->close(closeCode, reason);
    });
}

JsonEventFrames WebSocketConnection::eventFrames(const EngineEvent& engineEvent, JsonEventCache* cache) const
{
    // An ending session gets nothing more: its stream closes when it goes.
    if (!m_userSession || m_userSession->isEnding())
        return {};
    // What a user may see does not depend on the stream: a user's streams
    // share one build.
    return cache->userFrames(m_jsonEventBuilder.userId(),
                             [&] { return m_jsonEventBuilder.build(engineEvent, cache); });
}

} // namespace http_request_processor_impl
