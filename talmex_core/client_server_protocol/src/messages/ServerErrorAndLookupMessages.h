#pragma once

// The server's error event and the checksum, page and by-id requests.

#include "message_table/MessageTable.h"

#include <QString>

namespace client_server_protocol {

// Tells a client that the server refused or could not handle its message.
#define TALMEX_ServerErrorEvent_MEMBERS(M) \
    M(QString, explanation, wire::String, {}, Required, {}, "m_explanation")
TALMEX_EVENT_CLASS(ServerErrorEvent, TALMEX_ServerErrorEvent_MEMBERS)

} // namespace client_server_protocol
