#include "impl/websockets/WebSocketServer.h"

#include "TalmexServer.h"
#include "TalmexUserSessionIdCookie.h"
#include "engine/Engine.h"
#include "engine_helpers/RoomsDisplayNamesWatcher.h"
#include "impl/websockets/JsonEvent.h"
#include "impl/websockets/WebSocketConnection.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "misc/ByteArrayUtil.h"

#include <QDebug>
#include <QWebSocket>

namespace http_request_processor_impl {

WebSocketServer::WebSocketServer(TalmexServer* server, QObject* parent)
    : QWebSocketServer(QStringLiteral("Talmex WebSocket Server"), QWebSocketServer::SecureMode, parent)
    , m_server(server)
{
    setHandshakeTimeout(kWebSocketHandshakeTimeoutMs);
    connect(this, &QWebSocketServer::newConnection, this, &WebSocketServer::onNewConnection);
}

UserSession* WebSocketServer::authenticate(QWebSocket* webSocket) const
{
    const QByteArray cookieName = TalmexUserSessionIdCookie::cookieName().toLatin1();
    // "name=value; name=value", in order.
    for (const QByteArray& item : webSocket->request().rawHeader("Cookie").split(';')) {
        const QByteArray cookie = item.trimmed();
        const qsizetype equals = cookie.indexOf('=');
        if (equals < 0 || cookie.left(equals) != cookieName)
            continue;
        const QByteArray value = cookie.mid(equals + 1);
        QByteArray userSessionId;
        if (!ByteArrayUtil::fromHex(value, &userSessionId)) {
            qCritical() << "Cannot parse userSessionIdHex:" << value;
            return nullptr;
        }
        if (UserSession* userSession = m_server->userSessionPool()->findByUserSessionId(userSessionId))
            return userSession;
    }
    return nullptr;
}

void WebSocketServer::onNewConnection()
{
    QWebSocket* webSocket = nextPendingConnection();
    if (webSocket == nullptr)
        return;
    // The WebSocket goes with its disconnection, whoever closed it.
    connect(webSocket, &QWebSocket::disconnected, webSocket, &QObject::deleteLater);
    // Qt 6.4's server has no such limits of its own: each socket gets them as
    // it is taken, before any of its frames is read.
    webSocket->setMaxAllowedIncomingFrameSize(kMaxIncomingWebSocketFrameSize);
    webSocket->setMaxAllowedIncomingMessageSize(kMaxIncomingWebSocketMessageSize);
    UserSession* userSession = authenticate(webSocket);
    if (userSession == nullptr) {
        webSocket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Authentication failed"));
        return;
    }
    auto* connection = new WebSocketConnection(webSocket, userSession, this);
    connect(connection, &WebSocketConnection::disconnected, this, [this, connection] {
        m_webSocketConnections.remove(connection);
        connection->deleteLater();
    });
    connect(userSession, &QObject::destroyed, connection, &WebSocketConnection::closeWebSocket);
    m_webSocketConnections.insert(connection);
    // Engine events reach the streams once the first client is in, after
    // the server's other listeners, the room names' watcher among them, have
    // taken in the change.
    Engine* engine = m_server->engine();
    RoomsDisplayNamesWatcher::instance(engine);
    connect(engine, &Engine::engineEvent, this, &WebSocketServer::onEngineEvent, Qt::UniqueConnection);
}

void WebSocketServer::onEngineEvent(const EngineEvent& engineEvent)
{
    if (m_webSocketConnections.isEmpty())
        return;
    JsonEventCache cache(m_server->engine());
    // A copy: a send may end a connection; its object is deleted later.
    const QSet<WebSocketConnection*> connections = m_webSocketConnections;
    for (WebSocketConnection* connection : connections)
        connection->sendEngineEvent(engineEvent, &cache);
}

} // namespace http_request_processor_impl
