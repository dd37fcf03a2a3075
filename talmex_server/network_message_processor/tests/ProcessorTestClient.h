#pragma once

#include "NetworkMessage.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslSocket>

#include <memory>

// A binary-protocol client over TLS on 127.0.0.1, built only from the
// protocol's message classes and frames: it sends messages and collects
// every message the server sends, decoded, with the frame's data bytes.
class ProcessorTestClient : public QObject {
public:
    using MessagePtr = std::shared_ptr<client_server_protocol::NetworkMessage>;

    struct Received {
        MessagePtr message;
        QByteArray frameData;
    };

    // localAddress: the loopback address to connect from (any 127.x.y.z), so
    // that a test can be several peers; empty for the system's choice.
    explicit ProcessorTestClient(quint16 port, const QString& localAddress = QString());

    bool waitForEncrypted();
    void send(const client_server_protocol::NetworkMessage& message);

    // Waits for the first message of the type not taken yet and returns it
    // with everything received before it, removing them from the inbox;
    // empty after the timeout.
    QList<Received> takeUntil(client_server_protocol::NetworkMessageType type, int timeoutMs = 20000);

    // Sends the request and returns its answer of type M (with request ids
    // matched for responses), or null after the timeout.
    template <typename M>
    std::shared_ptr<M> ask(const client_server_protocol::NetworkMessage& request, int timeoutMs = 20000)
    {
        send(request);
        return next<M>(timeoutMs);
    }

    // The next message of type M, dropping what came before it.
    template <typename M>
    std::shared_ptr<M> next(int timeoutMs = 20000)
    {
        const QList<Received> taken = takeUntil(M::kType, timeoutMs);
        return taken.isEmpty() ? nullptr : std::static_pointer_cast<M>(taken.last().message);
    }

    bool isDisconnected() const { return m_isDisconnected; }

private:
    void onReadyRead();

    QSslSocket m_socket;
    QByteArray m_buffer;
    QList<Received> m_inbox;
    bool m_isDisconnected = false;
};
