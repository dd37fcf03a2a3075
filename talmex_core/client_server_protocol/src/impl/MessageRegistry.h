#pragma once

#include "NetworkMessage.h"

#include <QList>
#include <QStringList>

#include <span>
#include <utility>

namespace client_server_protocol {

// What the factory, clone() and createErrorResponse() need of one message
// class, taken from the class itself by messageClassInfo<Class>().
struct MessageClassInfo {
    NetworkMessageType::Value type;
    // The message read from a whole argument list as a heap object, or
    // nullptr when the class's reader gives the null form.
    NetworkMessage* (*decode)(const ArgList& args);
    NetworkMessage* (*clone)(const NetworkMessage& source);
    // The error constructor of a response class; nullptr for other classes.
    Response* (*errorResponse)(qint32 requestId, const ResponseError& error);
    // A heap message that is not null, for the round-trip test.
    NetworkMessage* (*sample)();
    // The null form on the heap.
    NetworkMessage* (*nullForm)();
    // Why the message exceeds ClientInputBounds (empty when it does not).
    QString (*boundsViolation)(const NetworkMessage& message);
};

// Every registered message class, by type. Filled once, thread-safely, from
// the list of families in MessageRegistry.cpp.
class MessageRegistry {
public:
    // The class of a type, or nullptr when none is registered.
    static const MessageClassInfo* find(NetworkMessageType type);
    // Every registered class in ascending type order.
    static QList<const MessageClassInfo*> all();
    // A class registered twice or under a number that is no message type;
    // each is also logged once when the registry is filled.
    static QStringList registrationErrors();
};

} // namespace client_server_protocol
