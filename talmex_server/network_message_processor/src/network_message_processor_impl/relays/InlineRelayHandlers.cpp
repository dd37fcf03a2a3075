/*
 * Dispatches the client broadcasts and commands that are handled at once, by message type, to one
 * static handler each, which relays or applies them. handleInlineMessage switches on the type,
 * casts the message down to its class and calls that handler's handle with the server, the
 * sender's session and its connection. Most handlers first check that the sender speaks for itself
 * or belongs to the room, then gather the recipients' connections through TcpConnectionFinder and
 * send through TcpConnectionList. The video frame confirmation goes only to the sender's own
 * session.
 */
#include "network_message_processor_impl/relays/InlineRelayHandlers.h"

#include "RemoteControlAccessKeeper.h"
#include "SvcVideoQualityManager.h"
#include "TalmexServer.h"
#include "TcpConnectionFinder.h"
#include "attachment/Attachment.h"
#include "engine/AttachmentEngine.h"
#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "messages/BroadcastCommandAndInvitationMessages.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "messages/ServerErrorAndLookupMessages.h"
#include "room/UserToRoomRelation.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"

#include <QDebug>

#include <algorithm>

namespace network_message_processor_impl {

namespace {

namespace csp = client_server_protocol;

// A user belongs to a room exactly when the relation engine returns a non-null relation for the
// pair.
bool isMemberOfRoom(TalmexServer* server, qint64 userId, qint64 roomId)
{
    return !server->engine()->userToRoomRelationEngine()->getUserToRoomRelation(userId, roomId).isNull();
}

// The static_cast is sound only because each switch case below pairs a message type with the class
// of that same type.
template <typename Handler, typename Message>
void runInline(const csp::NetworkMessage& message, TalmexServer* server, UserSession* session,
               TcpConnection* connection)
{
    Handler::handle(static_cast<const Message&>(message), server, session, connection);
}

} // namespace

// Returns false for every type not listed, which leaves the message to the caller; each listed
// type answers true whatever its handler then decided.
bool handleInlineMessage(const csp::NetworkMessage& message, TalmexServer* server, UserSession* session,
                         TcpConnection* connection)
{
    using NT = csp::NetworkMessageType;
    switch (message.type().value()) {
    case NT::AttachmentChecksumCalculationProgressBroadcast:
        runInline<AttachmentChecksumCalculationProgressBroadcastHandler,
                  csp::AttachmentChecksumCalculationProgressBroadcast>(message, server, session, connection);
        return true;
    case NT::CameraSnapshotBroadcast:
        runInline<CameraSnapshotBroadcastHandler, csp::CameraSnapshotBroadcast>(message, server, session, connection);
        return true;
    case NT::TypingStateBroadcast:
        runInline<TypingStateBroadcastHandler, csp::TypingStateBroadcast>(message, server, session, connection);
        return true;
    case NT::NotifyScreenSharingFinishedCommand:
        runInline<NotifyScreenSharingFinishedCommandHandler, csp::NotifyScreenSharingFinishedCommand>(
            message, server, session, connection);
        return true;
    case NT::SvcVideoFrameEventConfirmationCommand:
        runInline<SvcVideoFrameEventConfirmationCommandHandler, csp::SvcVideoFrameEventConfirmationCommand>(
            message, server, session, connection);
        return true;
    case NT::RemoteUserInputEvent:
        runInline<RemoteUserInputEventHandler, csp::RemoteUserInputEvent>(message, server, session, connection);
        return true;
    default:
        return false;
    }
}

void AttachmentChecksumCalculationProgressBroadcastHandler::handle(
    const csp::AttachmentChecksumCalculationProgressBroadcast& broadcast, TalmexServer* server, UserSession* session,
    TcpConnection*)
{
    // The broadcast names only an attachment, so the room comes from the stored attachment; an
    // unknown id is logged and the broadcast dropped.
    const Attachment attachment =
        server->engine()->attachmentEngine()->getAttachmentByAttachmentId(broadcast.attachmentId());
    if (attachment.isNull()) {
        qCritical() << "Attachment not fount by attachmentId=" << broadcast.attachmentId();
        return;
    }
    // The progress of another room's attachment is not the sender's to tell.
    if (!isMemberOfRoom(server, session->userId(), attachment.roomId()))
        return;
    // Nothing is taken out of the room's connections here, unlike the typing relay.
    TcpConnectionFinder(server).allByRoomId(attachment.roomId()).sendToClients(broadcast);
}

void CameraSnapshotBroadcastHandler::handle(const csp::CameraSnapshotBroadcast& broadcast, TalmexServer* server,
                                            UserSession* session, TcpConnection* connection)
{
    // A snapshot that claims another user is answered with an error on the sending connection and
    // is relayed nowhere.
    if (broadcast.userId() != session->userId()) {
        connection->sendToClient(csp::ServerErrorEvent(QStringLiteral("session->userId() != broadcast.userId()")));
        return;
    }
    // The message names no room: it goes to every user who shares any room with the sender.
    TcpConnectionFinder(server)
        .allByUserIds(server->engine()->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(session->userId()))
        .sendToClients(broadcast);
}

void TypingStateBroadcastHandler::handle(const csp::TypingStateBroadcast& broadcast, TalmexServer* server,
                                         UserSession* session, TcpConnection*)
{
    TcpConnectionList connections = TcpConnectionFinder(server).allByRoomId(broadcast.roomId());
    // The sending session's own connections are removed first; if no other connection is left,
    // nothing is built or sent.
    connections.removeAllByUserSessionId(session->userSessionId());
    if (connections.isEmpty())
        return;
    if (broadcast.userId() == session->userId()) {
        connections.sendToClients(broadcast);
        return;
    }
    // Nobody types in another user's name.
    connections.sendToClients(csp::TypingStateBroadcast(session->userId(), broadcast.roomId(), broadcast.isTyping(),
                                                        broadcast.editingTextMessageId()));
}

void NotifyScreenSharingFinishedCommandHandler::handle(const csp::NotifyScreenSharingFinishedCommand& command,
                                                       TalmexServer* server, UserSession* session, TcpConnection*)
{
    // The sender's remote control state is told before the membership check, so it changes even
    // when no event is relayed.
    session->remoteControlAccessKeeper()->onScreenSharingFinished(command.roomId());
    if (!isMemberOfRoom(server, session->userId(), command.roomId()))
        return;
    TcpConnectionList connections = TcpConnectionFinder(server).allByRoomId(command.roomId());
    // With screen sharing echo off, the sender's own session does not get the event back; with it
    // on, it does.
    if (!session->userSessionSettings().isScreenSharingEchoEnabled())
        connections.removeAllByUserSessionId(session->userSessionId());
    connections.sendToClients(csp::ScreenSharingFinishedEvent(command.roomId(), session->userId()));
}

void SvcVideoFrameEventConfirmationCommandHandler::handle(const csp::SvcVideoFrameEventConfirmationCommand& command,
                                                          TalmexServer*, UserSession* session, TcpConnection*)
{
    // Nothing is relayed: the confirmation only feeds the sending session's video quality manager.
    session->svcVideoQualityManager()->onSvcVideoFrameEventConfirmation(command);
}

void RemoteUserInputEventHandler::handle(const csp::RemoteUserInputEvent& event, TalmexServer* server,
                                         UserSession* session, TcpConnection*)
{
    // The grants name the controlling user: only that user's own input, in a
    // room of theirs, may reach the controlled screen.
    if (event.masterUserId() != session->userId()) {
        qWarning() << "RemoteUserInputEvent refused: the sender is not the master user, sender:" << session->userId()
                   << "master:" << event.masterUserId();
        return;
    }
    if (!isMemberOfRoom(server, session->userId(), event.roomId()))
        return;
    const TcpConnectionFinder finder(server);
    TcpConnectionList connections;
    // Each session of the slave user counts only if its own access keeper granted control to this
    // master in this room, so one user's sessions may be treated differently.
    for (UserSession* slaveSession : server->userSessionPool()->allByUserId(event.slaveUserId())) {
        if (slaveSession->remoteControlAccessKeeper()->isAccessGranted(event.masterUserId(), event.roomId()))
            connections.append(finder.allByUserSessionId(slaveSession->userSessionId()));
    }
    connections.sendToClients(event);
}

} // namespace network_message_processor_impl
