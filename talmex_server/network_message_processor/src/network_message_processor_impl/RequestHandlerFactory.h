#pragma once

#include "NetworkMessageType.h"

#include <QByteArray>
#include <QList>

#include <span>

class RequestHandler;
class TalmexServer;

namespace client_server_protocol {
class NetworkMessage;
} // namespace client_server_protocol

namespace network_message_processor_impl {

// The handler of the message's type, made from the message and initialised
// with user id -1, the server, the connection id and an empty user-session
// id; null for every type other than the nine a client may send before it
// has logged in. Neither connected nor started.
RequestHandler* createPreLoginRequestHandler(const client_server_protocol::NetworkMessage& message,
                                             TalmexServer* server, const QByteArray& connectionId);

// The handler of the message's type for a logged-in requester; null for a
// type without a handler (the pre-log-in types among them). Neither
// connected nor started.
RequestHandler* createRequestHandler(const client_server_protocol::NetworkMessage& message, qint64 userId,
                                     const QByteArray& userSessionId, TalmexServer* server,
                                     const QByteArray& connectionId);

// The types of the two factories, ascending. Every listed type has its
// handler in the tables below; a type outside the lists gets null.
const QList<qint16>& preLoginRequestTypes();
const QList<qint16>& sessionRequestTypes();
// The types the tables give a handler for, ascending: the two lists merged,
// unless a table lacks a row.
QList<qint16> handledRequestTypes();

// One row of a handler table: the request type and how its handler is made
// from the decoded message.
using RequestHandlerCreator = RequestHandler* (*)(const client_server_protocol::NetworkMessage& message);

struct RequestHandlerTableEntry {
    client_server_protocol::NetworkMessageType::Value type;
    RequestHandlerCreator create;
};

template <typename Handler>
RequestHandler* createHandlerFromMessage(const client_server_protocol::NetworkMessage& message)
{
    return new Handler(message);
}

// The row of a handler class: its request's type and its constructor.
template <typename Handler>
constexpr RequestHandlerTableEntry handlerEntry()
{
    return {Handler::RequestType::kType, &createHandlerFromMessage<Handler>};
}

// The handler tables, one per group of handlers (each defined beside its
// handlers). A table is a plain array:
//
//   const RequestHandlerTableEntry kRoomHandlers[] = {
//       handlerEntry<CreatePublicRoomRequestHandler>(), ...};
//   std::span<const RequestHandlerTableEntry> roomHandlers() { return kRoomHandlers; }
//
// The factories read them all; a row whose type is in neither list above is
// refused with a critical record when the tables are first read.
std::span<const RequestHandlerTableEntry> connectionHandlers();
std::span<const RequestHandlerTableEntry> loginHandlers();
std::span<const RequestHandlerTableEntry> serverAdministrationHandlers();
std::span<const RequestHandlerTableEntry> usersToRoomsChartHandlers();
std::span<const RequestHandlerTableEntry> textMessageReadingHandlers();
std::span<const RequestHandlerTableEntry> textMessageWritingHandlers();
std::span<const RequestHandlerTableEntry> roomHandlers();
std::span<const RequestHandlerTableEntry> attachmentMetadataHandlers();
std::span<const RequestHandlerTableEntry> attachmentContentHandlers();
std::span<const RequestHandlerTableEntry> userHandlers();
std::span<const RequestHandlerTableEntry> permissionSettingHandlers();
std::span<const RequestHandlerTableEntry> serverOptionHandlers();
std::span<const RequestHandlerTableEntry> liveHandlers();
std::span<const RequestHandlerTableEntry> selfRegistrationHandlers();

} // namespace network_message_processor_impl
