#include "tcp_connection_impl/OutgoingMessage.h"

#include "NetworkMessage.h"
#include "serialization/DataFrame.h"

namespace tcp_connection_impl {

OutgoingMessage::OutgoingMessage(client_server_protocol::NetworkMessage* message)
    : m_message(message)
{
}

OutgoingMessage::~OutgoingMessage() = default;

const QByteArray& OutgoingMessage::frameBytes(bool isCompressionAllowed) const
{
    const int index = isCompressionAllowed ? 1 : 0;
    std::call_once(m_encoded[index], [this, index, isCompressionAllowed] {
        m_frameBytes[index] = DataFrame(m_message->toByteArray(isCompressionAllowed)).toByteArray();
    });
    return m_frameBytes[index];
}

} // namespace tcp_connection_impl
