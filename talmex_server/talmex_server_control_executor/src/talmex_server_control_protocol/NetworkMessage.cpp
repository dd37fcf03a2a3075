/*
 * Serializes and parses control messages. A message is a 2-byte little-endian type followed by its
 * ArgList bytes. createFromByteArray reads the type, finds the matching constructor in a fixed
 * table, parses the rest as an ArgList and builds the message. It returns null, with a log line,
 * when any step fails.
 */
#include "talmex_server_control_protocol/NetworkMessage.h"

#include "serialization/ArgList.h"
#include "talmex_server_control_protocol/ControlMessages.h"

#include <QDebug>
#include <QtEndian>

namespace talmex_server_control_protocol {

namespace {

constexpr qsizetype kControlTypeSize = 2;

template <typename Message>
std::unique_ptr<NetworkMessage> newControlMessage(const ArgList& args)
{
    // Calls the class's ArgList constructor, which leaves the message null on a wrong layout.
    return std::make_unique<Message>(args);
}

struct ControlMessageFactory {
    NetworkMessageType::Value type;
    std::unique_ptr<NetworkMessage> (*create)(const ArgList&);
};

// One entry per message class; a type absent from this table cannot be received.
constexpr ControlMessageFactory kControlMessageFactories[] = {
    {NetworkMessageType::ServerErrorEvent, &newControlMessage<ServerErrorEvent>},
    {NetworkMessageType::PingRequest, &newControlMessage<PingRequest>},
    {NetworkMessageType::PingResponse, &newControlMessage<PingResponse>},
    {NetworkMessageType::ServerInitialInfoRequest, &newControlMessage<ServerInitialInfoRequest>},
    {NetworkMessageType::ServerInitialInfoResponse, &newControlMessage<ServerInitialInfoResponse>},
    {NetworkMessageType::CreateOrUpdateAdminAccountCommand, &newControlMessage<CreateOrUpdateAdminAccountCommand>},
};

} // namespace

NetworkMessage::~NetworkMessage() = default;

QByteArray NetworkMessage::toByteArray() const
{
    QByteArray bytes(kControlTypeSize, Qt::Uninitialized);
    // Example: a type value of 5 is written as the bytes 0x05 0x00.
    qToLittleEndian<qint16>(m_type, bytes.data());
    return bytes + toArgs().toByteArray();
}

std::unique_ptr<NetworkMessage> NetworkMessage::createFromByteArray(const QByteArray& serializedNetworkMessage)
{
    NetworkMessageType type;
    if (serializedNetworkMessage.size() < kControlTypeSize) {
        qCritical().noquote().nospace() << "serializedNetworkMessage.length() too small: "
                                        << serializedNetworkMessage.size() << ". Must be at least" << kControlTypeSize
                                        << ".";
    } else {
        type = NetworkMessageType::fromInt(qFromLittleEndian<qint16>(serializedNetworkMessage.constData()));
    }

    std::unique_ptr<NetworkMessage> (*create)(const ArgList&) = nullptr;
    // The scan does not stop at a match; with one entry per type the result is the same.
    for (const ControlMessageFactory& factory : kControlMessageFactories) {
        if (factory.type == type.value())
            create = factory.create;
    }
    if (!create) {
        qCritical() << "Unexpected NetworkMessage::NetworkMessageType:" << int(type.value());
        return nullptr;
    }

    ArgList args;
    // mid skips the two type bytes, so only the remainder must parse as an ArgList.
    if (!ArgList::fromByteArray(serializedNetworkMessage.mid(kControlTypeSize), &args)) {
        qCritical() << "Cannot create args";
        return nullptr;
    }
    std::unique_ptr<NetworkMessage> message = create(args);
    // make_unique never gives null, so only the message's own null flag needs checking.
    if (message->isNull()) {
        qCritical().noquote() << "Cannot create" << type.name() << "from QByteArray";
        return nullptr;
    }
    return message;
}

qint32 nextPingRequestId()
{
    static qint32 lastRequestId = 0;
    // One counter serves the whole process; the first call returns 1.
    return ++lastRequestId;
}

} // namespace talmex_server_control_protocol
