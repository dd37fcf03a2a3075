#pragma once

class TalmexServer;
class TcpConnection;
class UserSession;

namespace client_server_protocol {
class AttachmentChecksumCalculationProgressBroadcast;
class CameraSnapshotBroadcast;
class NetworkMessage;
class NotifyScreenSharingFinishedCommand;
class RemoteUserInputEvent;
class SvcVideoFrameEventConfirmationCommand;
class TypingStateBroadcast;
} // namespace client_server_protocol

// The client broadcasts and commands: messages without a request id that are
// never answered. Each is relayed (or handed to the sender's session) at once
// on the main thread, after the processor found the sender's session and
// granted the message. Relays reach only rooms the sender belongs to.
namespace network_message_processor_impl {

// Runs the inline handler of the message's type; false for a type that has
// none.
bool handleInlineMessage(const client_server_protocol::NetworkMessage& message, TalmexServer* server,
                         UserSession* session, TcpConnection* connection);

// Checksum progress of an attachment, to every member of its room.
class AttachmentChecksumCalculationProgressBroadcastHandler {
public:
    static void handle(const client_server_protocol::AttachmentChecksumCalculationProgressBroadcast& broadcast,
                       TalmexServer* server, UserSession* session, TcpConnection* connection);
};

// The sender's own snapshot, to everybody sharing a room with the sender.
class CameraSnapshotBroadcastHandler {
public:
    static void handle(const client_server_protocol::CameraSnapshotBroadcast& broadcast, TalmexServer* server,
                       UserSession* session, TcpConnection* connection);
};

// To the room's members except the sending session, always carrying the
// sender's own user id.
class TypingStateBroadcastHandler {
public:
    static void handle(const client_server_protocol::TypingStateBroadcast& broadcast, TalmexServer* server,
                       UserSession* session, TcpConnection* connection);
};

class NotifyScreenSharingFinishedCommandHandler {
public:
    static void handle(const client_server_protocol::NotifyScreenSharingFinishedCommand& command,
                       TalmexServer* server, UserSession* session, TcpConnection* connection);
};

class SvcVideoFrameEventConfirmationCommandHandler {
public:
    static void handle(const client_server_protocol::SvcVideoFrameEventConfirmationCommand& command,
                       TalmexServer* server, UserSession* session, TcpConnection* connection);
};

// Keyboard and mouse input from the controlling user (who must be the
// sender, and a member of the room) to the slave's sessions that granted it.
class RemoteUserInputEventHandler {
public:
    static void handle(const client_server_protocol::RemoteUserInputEvent& event, TalmexServer* server,
                       UserSession* session, TcpConnection* connection);
};

} // namespace network_message_processor_impl
