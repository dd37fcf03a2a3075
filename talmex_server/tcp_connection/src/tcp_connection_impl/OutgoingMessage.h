#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <mutex>

namespace client_server_protocol {
class NetworkMessage;
}

namespace tcp_connection_impl {

// One message on its way to one or many clients: immutable once made, shared
// by every connection it goes to. The frame bytes (signature, length,
// checksum, encoded message) are made on the first socket-worker thread that
// needs them, once per compression choice, and then shared by all.
class OutgoingMessage {
public:
    // Takes ownership of the heap message (which must not be null).
    explicit OutgoingMessage(client_server_protocol::NetworkMessage* message);
    ~OutgoingMessage();
    OutgoingMessage(const OutgoingMessage&) = delete;
    OutgoingMessage& operator=(const OutgoingMessage&) = delete;

    // Thread-safe.
    const QByteArray& frameBytes(bool isCompressionAllowed) const;
    const client_server_protocol::NetworkMessage& message() const { return *m_message; }

private:
    std::unique_ptr<const client_server_protocol::NetworkMessage> m_message;
    mutable std::once_flag m_encoded[2];
    mutable QByteArray m_frameBytes[2];
};

using OutgoingMessagePtr = std::shared_ptr<const OutgoingMessage>;
using OutgoingMessageList = QList<OutgoingMessagePtr>;

} // namespace tcp_connection_impl
