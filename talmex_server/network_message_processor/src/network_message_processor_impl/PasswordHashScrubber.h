#pragma once

namespace client_server_protocol {
class Response;
} // namespace client_server_protocol

namespace network_message_processor_impl {

// Password hashes never leave the server: a response that carries users
// (a created user, users by id, found users) is replaced by a copy whose
// users have empty password hashes. Any other response, and one whose users
// hold no hash, comes back unchanged. Takes and returns ownership.
client_server_protocol::Response* withoutPasswordHashes(client_server_protocol::Response* response);

} // namespace network_message_processor_impl
