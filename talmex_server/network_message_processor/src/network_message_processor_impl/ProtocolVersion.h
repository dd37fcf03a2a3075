#pragma once

namespace network_message_processor_impl {

// The one version of the client-server protocol the server speaks: the
// handshake accepts only it and announces it as both the lowest and the
// highest version; the health report names it too.
constexpr int kTalmexProtocolVersion = 21;

} // namespace network_message_processor_impl
