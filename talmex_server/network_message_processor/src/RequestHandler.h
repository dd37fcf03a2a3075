#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class Engine;
class TalmexServer;
class TcpConnection;
class UserSession;

namespace client_server_protocol {
class NetworkMessage;
class Response;
} // namespace client_server_protocol

// One request carried out: a short-lived object made by a factory for one
// request, which it holds as its own copy, does the work on the main thread
// (mostly through the engine) and emits the request's response.
//
// A handler overrides either handle() (it answers at once: start() emits what
// handle() returns and schedules the deletion) or start() (it answers later,
// after a zero-delay timer, a thread-pool task or an exchange with a peer,
// through finalize(), which emits and schedules the deletion). Whoever
// receives responseCreated owns the response.
//
// Events for other users (and for the requester's other connections) are
// sent during the work, before the response: through the server's
// connection finder or the engine-event handler; sendToConnection() sends one
// to the requester's own connection.
class RequestHandler : public QObject {
    Q_OBJECT
public:
    // Both ids empty, user id 0, no server: the factory calls init() next.
    RequestHandler();
    ~RequestHandler() override;

    // userId is -1 for the handlers of the pre-log-in requests, whose
    // user-session id is empty; the connection id is empty for handlers made
    // for the web interface.
    void init(qint64 userId, TalmexServer* server, const QByteArray& connectionId, const QByteArray& userSessionId);

    // Looked up anew on every call: null without a connection id, and null
    // once the connection (or the session) has gone.
    TcpConnection* connection() const;
    UserSession* userSession() const;
    // The requester's address: its connection's, or the one the web
    // interface set for a handler made for an HTTP request; null when
    // neither is known.
    QHostAddress peerAddress() const;
    void setPeerAddress(const QHostAddress& address) { m_peerAddress = address; }

    virtual void start();
    // The response to emit, newly allocated with the request's id, or null.
    virtual client_server_protocol::Response* handle();
    // The handler's own copy of the message it carries out.
    virtual const client_server_protocol::NetworkMessage& message() const = 0;

    qint64 userId() const { return m_userId; }
    const QByteArray& connectionId() const { return m_connectionId; }
    const QByteArray& userSessionId() const { return m_userSessionId; }
    TalmexServer* server() const { return m_server; }
    // The server's engine.
    Engine* engine() const;

    // Sends a copy of the message to the requester's own connection, when
    // there is one; a handler made for the web interface sends nothing.
    void sendToConnection(const client_server_protocol::NetworkMessage& message) const;

    // A storage failure went past a later step of the work (a timer, a
    // queued call) to the event loop: the handler answers nothing more,
    // emits storageFailed (its requester's road answers) and goes.
    void abandonAfterStorageFailure();
    // The handler whose work (its own or a child's) the event loop was
    // running for the receiver; null when none.
    static RequestHandler* ofReceiver(QObject* receiver);

public Q_SLOTS:
    // Emits the response (a null one emits nothing) and schedules the
    // handler's deletion.
    void finalize(client_server_protocol::Response* response);

Q_SIGNALS:
    void responseCreated(client_server_protocol::Response* response);
    void storageFailed();

protected:
    QByteArray m_connectionId;
    QByteArray m_userSessionId;
    qint64 m_userId = 0;
    TalmexServer* m_server = nullptr;

private:
    QHostAddress m_peerAddress;

    void emitResponse(client_server_protocol::Response* response);
};

// The base of a concrete handler: its own copy of the request, made from the
// decoded message (whose type the factory has matched to the class).
template <typename RequestT>
class RequestHandlerOf : public RequestHandler {
public:
    using RequestType = RequestT;

    explicit RequestHandlerOf(const client_server_protocol::NetworkMessage& message)
        : m_request(static_cast<const RequestT&>(message))
    {
    }

    const client_server_protocol::NetworkMessage& message() const override { return m_request; }

protected:
    const RequestT m_request;
};
