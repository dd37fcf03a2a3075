#pragma once

#include "talmex_server_control_protocol/NetworkMessageType.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ArgList;

namespace talmex_server_control_protocol {

// One message of the control protocol: its byte form is the 16-bit type in
// little-endian order followed by the ArgList of its values, carried in one
// DataFrame.
class NetworkMessage {
public:
    virtual ~NetworkMessage();

    virtual ArgList toArgs() const = 0;
    virtual QString toString() const = 0;

    NetworkMessageType type() const { return NetworkMessageType::fromInt(m_type); }
    bool isNull() const { return m_isNull; }
    QByteArray toByteArray() const;

    // The message of the concrete class, or null (logged) for bytes that hold
    // no known, well-formed message.
    static std::unique_ptr<NetworkMessage> createFromByteArray(const QByteArray& serializedNetworkMessage);

protected:
    explicit NetworkMessage(NetworkMessageType type) : m_type(type.value()) {}

    qint16 m_type;
    bool m_isNull = true;
};

class Request : public NetworkMessage {
public:
    qint32 requestId() const { return m_requestId; }

protected:
    using NetworkMessage::NetworkMessage;
    qint32 m_requestId = 0;
};

// Carries the id of the request it answers; there is no error field.
class Response : public NetworkMessage {
public:
    qint32 requestId() const { return m_requestId; }

protected:
    using NetworkMessage::NetworkMessage;
    qint32 m_requestId = 0;
};

// The id of the next PingRequest: 1, 2, 3, ... for the whole process (main thread only).
qint32 nextPingRequestId();

} // namespace talmex_server_control_protocol
