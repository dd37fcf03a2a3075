#pragma once

#include "permission_watchers/Permission.h"

#include <QtGlobal>

class Engine;

namespace client_server_protocol {
class NetworkMessage;
} // namespace client_server_protocol

namespace network_message_processor_impl {

// Whether a logged-in requester may send a message, judged by the rule of the
// message's type: granted outright, an active administrator, or the answer of
// the permission watcher built from the message's values (read once, then
// dropped). Nothing is kept between checks, so every message is judged
// against the current data. Types without a rule (responses, server events,
// unknown values) are denied with a reason that names the message.
class PermissionChecker {
public:
    PermissionChecker(qint64 requesterUserId, Engine* engine) : m_requesterUserId(requesterUserId), m_engine(engine) {}

    Permission checkPermission(const client_server_protocol::NetworkMessage& message) const;

    qint64 requesterUserId() const { return m_requesterUserId; }
    Engine* engine() const { return m_engine; }

private:
    qint64 m_requesterUserId;
    Engine* m_engine;
};

} // namespace network_message_processor_impl
