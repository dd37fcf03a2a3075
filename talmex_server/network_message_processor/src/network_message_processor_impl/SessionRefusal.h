#pragma once

#include <QString>

class User;
class UserSession;

namespace client_server_protocol {
class NetworkMessage;
} // namespace client_server_protocol

namespace network_message_processor_impl {

// Why the user's session may not act at all, only as far as the password
// change allows, or not in the way asked; empty when the message may go on to
// its permission check. The user's status is read at each message, and a
// change of its credentials marks its sessions as ending: either refuses the
// next message at once, whatever is left of the sessions' end delay. A null
// session is one the caller has none of to check (a call of the web road).
QString sessionRefusal(const UserSession* session, const User& user,
                       const client_server_protocol::NetworkMessage& message);

} // namespace network_message_processor_impl
