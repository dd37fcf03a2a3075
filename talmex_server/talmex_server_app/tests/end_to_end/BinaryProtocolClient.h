#pragma once

#include "NetworkMessage.h"

#include <QList>
#include <QSharedPointer>
#include <QSslSocket>

#include <functional>

namespace talmex_server_app_test {

// A client of the binary protocol as a desktop client would be: its own TLS
// socket to the server on 127.0.0.1, frames written and read with the
// protocol's message classes, blocking waits. Test use only.
class BinaryProtocolClient {
public:
    using MessagePtr = QSharedPointer<client_server_protocol::NetworkMessage>;
    using Match = std::function<bool(const client_server_protocol::NetworkMessage&)>;

    // localAddress: the loopback address the client connects from (any
    // 127.x.y.z), so that a test can be several peers; empty for the system's
    // choice.
    explicit BinaryProtocolClient(quint16 port, const QString& localAddress = QString())
        : m_port(port), m_localAddress(localAddress)
    {
    }

    // Connects and finishes the TLS handshake (the server's certificate is
    // self-signed, so it is not verified here).
    bool connectToServer(int timeoutMs = 10000);
    // Before connectToServer: what the client takes ahead of the test's
    // reads, in its own buffer and in its kernel's receive window (0, the
    // default: all that comes); a small one makes a client that takes
    // nothing while the test does not read.
    void setReceiveWindow(int bytes) { m_receiveWindow = bytes; }
    void send(const client_server_protocol::NetworkMessage& message);
    // Writes the bytes as they are (hand-made frames, garbage).
    void sendRaw(const QByteArray& bytes);
    // Writes on what is queued for up to timeoutMs, until some leaves; what
    // is still queued then (0: all has left).
    qint64 writeQueued(int timeoutMs);
    // The frames of all the messages in one write, so that the server reads
    // them together.
    void sendTogether(const QList<const client_server_protocol::NetworkMessage*>& messages);
    // Whether the server has closed the connection, waiting up to timeoutMs
    // (what it has sent before stays readable).
    bool isClosedByServer(int timeoutMs = 0);
    // The connection's own descriptor, to look at it without reading.
    qintptr socketDescriptor() const { return m_socket.socketDescriptor(); }
    // Ends the client's sending side with a bare FIN (no close_notify): what
    // the server sends still comes in.
    void closeWrite();

    // Every message received up to and including the first that matches,
    // taken out of the inbox; empty when none matched in time.
    QList<MessagePtr> takeUntil(const Match& match, int timeoutMs = 30000);
    // The response to the request id, as its class; null when none came.
    template <typename ResponseT>
    QSharedPointer<ResponseT> responseTo(qint32 requestId, int timeoutMs = 30000)
    {
        const QList<MessagePtr> messages = takeUntil(
            [&](const client_server_protocol::NetworkMessage& message) {
                return message.type() == ResponseT::kType
                    && static_cast<const ResponseT&>(message).requestId() == requestId;
            },
            timeoutMs);
        return messages.isEmpty() ? QSharedPointer<ResponseT>() : messages.last().template staticCast<ResponseT>();
    }
    // Sends the request and waits for its response.
    template <typename ResponseT>
    QSharedPointer<ResponseT> exchange(const client_server_protocol::Request& request, int timeoutMs = 30000)
    {
        send(request);
        return responseTo<ResponseT>(request.requestId(), timeoutMs);
    }

    // Whether the server closes the connection in time; what it sends before
    // stays in the inbox.
    bool waitForDisconnected(int timeoutMs = 30000);

    static Match ofType(client_server_protocol::NetworkMessageType type)
    {
        return [type](const client_server_protocol::NetworkMessage& message) { return message.type() == type; };
    }

private:
    bool readSome(int timeoutMs);

    quint16 m_port;
    QString m_localAddress;
    int m_receiveWindow = 0;
    QSslSocket m_socket;
    QByteArray m_buffer;
    QList<MessagePtr> m_inbox;
};

} // namespace talmex_server_app_test
