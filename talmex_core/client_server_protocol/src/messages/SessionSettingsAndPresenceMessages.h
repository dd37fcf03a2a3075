#pragma once

// Session settings, presence, idle state and room option messages.

#include "message_table/MessageTable.h"

namespace client_server_protocol {

// Tells a client to synchronise its data again; carries no values.
TALMEX_EMPTY_EVENT_CLASS(DataSyncRequiredEvent)

} // namespace client_server_protocol
