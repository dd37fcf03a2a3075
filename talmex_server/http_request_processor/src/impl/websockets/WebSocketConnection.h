#pragma once

#include "impl/websockets/JsonEvent.h"
#include "misc/OutputBudget.h"

#include <QObject>
#include <QPointer>
#include <QWebSocketProtocol>

#include <memory>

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
// frames of its own: replies to pings and the close). What waits in the
// socket for the client counts against the output budget of its user and its
// address, as the events a binary connection holds do: beyond a bound the
// connection that holds the most, a stream or another, is reset. (A
// notification is one shared frame, however many streams hold it.)
class WebSocketConnection : public QObject {
    Q_OBJECT
public:
    // socket: the one the WebSocket was upgraded from, its child, still on
    // the calling thread; socketContext: an object of the thread the
    // WebSocket goes to, which lives as long as the server.
    WebSocketConnection(QWebSocket* webSocket, QTcpSocket* socket, QObject* socketContext, UserSession* userSession,
                        QObject* parent);
    ~WebSocketConnection() override;

    // The user's notifications of the engine event as frames, in sending
    // order; none once the session is gone. The cache is the event's, shared
    // with the other connections.
    JsonEventFrames eventFrames(const EngineEvent& engineEvent, JsonEventCache* cache) const;

    // Read and copied on the main thread, used on the socket's thread.
    const QPointer<QWebSocket>& webSocket() const { return m_webSocket; }
    // The stream's share of the output budget, or null (no budget).
    const std::shared_ptr<OutputBudget::Account>& outputAccount() const { return m_outputAccount; }
    // Socket thread: what the socket holds that the client has not taken
    // counts from now on (account null: no budget).
    static void chargeUnsentOutput(OutputBudget::Account* account, QTcpSocket* socket);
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
    std::shared_ptr<OutputBudget::Account> m_outputAccount;
};

} // namespace http_request_processor_impl
