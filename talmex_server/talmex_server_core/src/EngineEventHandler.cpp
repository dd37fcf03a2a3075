/*
 * Turns each engine event into the work it triggers. onEngineEvent switches on the event type.
 * Text message and attachment changes go as protocol events to the connections in the message's
 * room, and new messages also queue pushes for eligible sessions. User, room and membership
 * changes collect the ids of affected users and pass them to the DataSyncRequiredEventSender,
 * which gathers them into one sync request per connection. User updates and deletions also adjust
 * or end that user's sessions, and server property changes go to their own handler.
 */
#include "EngineEventHandler.h"

#include "CallManager.h"
#include "DataSyncRequiredEventSender.h"
#include "ServerPropertyChangedEngineEventHandler.h"
#include "TalmexServer.h"
#include "tcp_connection/TcpConnection.h"
#include "TcpConnectionFinder.h"
#include "tcp_connection/TcpConnectionList.h"
#include "engine/Engine.h"
#include "engine/EngineUtil.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserPictureEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/AttachmentCreatedEngineEvent.h"
#include "engine_events/AttachmentDeletedEngineEvent.h"
#include "engine_events/AttachmentUpdatedEngineEvent.h"
#include "engine_events/CascadeDeletionEngineEvent.h"
#include "engine_events/RoomCreatedEngineEvent.h"
#include "engine_events/RoomDeletedEngineEvent.h"
#include "engine_events/RoomUpdatedEngineEvent.h"
#include "engine_events/ServerPropertyChangedEngineEvent.h"
#include "engine_events/TextMessageDeletedEngineEvent.h"
#include "engine_events/TextMessagesCreatedEngineEvent.h"
#include "engine_events/TextMessagesUpdatedEngineEvent.h"
#include "engine_events/UserCreatedEngineEvent.h"
#include "engine_events/UserDeletedEngineEvent.h"
#include "engine_events/UserPictureChangedEngineEvent.h"
#include "engine_events/UserPictureDeletedEngineEvent.h"
#include "engine_events/UserToRoomRelationCreatedEngineEvent.h"
#include "engine_events/UserToRoomRelationDeletedEngineEvent.h"
#include "engine_events/UserToRoomRelationUpdatedEngineEvent.h"
#include "engine_events/UserUpdatedEngineEvent.h"
#include "messages/CallAndEntityEventMessages.h"
#include "messages/ChangeEventMessages.h"
#include "options/PushNotificationOptions.h"
#include "push_notification_sender/PushNotificationSender.h"
#include "push_notification_sender/TextMessagePushNotification.h"
#include "push_payload/PushNotificationBuilders.h"
#include "room/RoomSet.h"
#include "room/UserToRoomRelation.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "text_message/TextMessage.h"
#include "user/User.h"
#include "user/UserPicture.h"

#include <QDebug>

#include <optional>

namespace {

// A connection whose protocol version lies outside 0 to this bound counts as not handshaken in
// sendToEachConnection and is sent its own copy of the message.
constexpr int kMaxHandshakenProtocolVersion = 0x7FFF;

// Sends to every connection of the list, also to those that have not yet
// completed their handshake. The handshaken ones, nearly all, share one
// encoding of the message; the few others get a copy each.
void sendToEachConnection(const TcpConnectionList& connections, const client_server_protocol::NetworkMessage& message)
{
    connections.sendToClients(message);
    // Example: a version of -1 fails the first test and 0x8000 fails the second, so either
    // connection gets the message through sendToClient; a version of 5 is left to the shared send
    // above.
    for (TcpConnection* connection : connections) {
        const int version = connection->clientProtocolVersion();
        if (version < 0 || version > kMaxHandshakenProtocolVersion)
            connection->sendToClient(message);
    }
}

// The push about a new message for one receiving session.
TextMessagePushNotification textMessagePushNotificationFor(const TextMessagePushText& text, UserSession* session,
                                                           Engine* engine, const TextMessage& textMessage)
{
    // The device token, client type, certificate flag and encryption key all come from the
    // receiving session, so each session of one user gets its own push.
    return buildTextMessagePushNotification(text, session->clientType(), engine, session->clientDeviceToken(),
                                            textMessage, session->userId(),
                                            session->isClientSignedByProductionCertificate(),
                                            session->pushNotificationEncryptionKey());
}

// The message, or the null message after a critical record.
TextMessage textMessageOfAttachment(Engine* engine, qint64 textMessageId)
{
    const TextMessage textMessage = engine->textMessageEngine()->getTextMessageByTextMessageId(textMessageId);
    // Callers test isNull and drop the event, so a missing message costs only that one
    // notification plus this log line.
    if (textMessage.isNull())
        qCritical().noquote() << "TextMessage not found by textMessageId=" + QString::number(textMessageId);
    return textMessage;
}

} // namespace

// Both helpers are children of this object, so they are destroyed with it; the handler itself is a
// child of the server.
EngineEventHandler::EngineEventHandler(TalmexServer* server)
    : QObject(server)
    , m_server(server)
    , m_dataSyncRequiredEventSender(new DataSyncRequiredEventSender(server, this))
    , m_serverPropertyChangedEngineEventHandler(new ServerPropertyChangedEngineEventHandler(server, this))
{
    // Every event the engine emits arrives at onEngineEvent; this handler keeps no other
    // subscription.
    QObject::connect(m_server->engine(), &Engine::engineEvent, this, &EngineEventHandler::onEngineEvent);
}

void EngineEventHandler::onEngineEvent(const EngineEvent& event)
{
    using namespace client_server_protocol;
    Engine* engine = m_server->engine();
    // Built once here, but only the text message and attachment cases use it.
    const TcpConnectionFinder finder(m_server);
    switch (event.type().value()) {
    case EngineEvent::Type::UserCreated:
        handle(static_cast<const UserCreatedEngineEvent&>(event));
        break;
    case EngineEvent::Type::UserUpdated:
        handle(static_cast<const UserUpdatedEngineEvent&>(event));
        break;
    case EngineEvent::Type::UserDeleted:
        handle(static_cast<const UserDeletedEngineEvent&>(event));
        break;
    case EngineEvent::Type::UserPictureChanged:
        // Changes and deletions of a picture send the same event; sendUserPictureChangedEvent
        // supplies an empty picture once it is gone.
        sendUserPictureChangedEvent(static_cast<const UserPictureChangedEngineEvent&>(event).userId());
        break;
    case EngineEvent::Type::UserPictureDeleted:
        sendUserPictureChangedEvent(static_cast<const UserPictureDeletedEngineEvent&>(event).userId());
        break;
    case EngineEvent::Type::RoomCreated:
        // Every member of the room, looked up now, is asked to resync.
        addDataSyncUserIds(
            engine->userEngine()->getUserIdsByRoomId(static_cast<const RoomCreatedEngineEvent&>(event).roomId()));
        break;
    case EngineEvent::Type::RoomUpdated:
        addDataSyncUserIds(
            engine->userEngine()->getUserIdsByRoomId(static_cast<const RoomUpdatedEngineEvent&>(event).roomId()));
        break;
    case EngineEvent::Type::RoomDeleted:
        // The room's calls end before the sync request is queued. The user list comes from the
        // event, because the room's members can no longer be read. The events of one deletion
        // share that list, so the sender takes it only once.
        m_server->callManager()->endCallsOfRoom(static_cast<const RoomDeletedEngineEvent&>(event).roomId());
        addDataSyncUserIds(static_cast<const CascadeDeletionEngineEvent&>(event).usersToNotify());
        break;
    case EngineEvent::Type::ChatHistoryCleared:
        addDataSyncUserIds(static_cast<const CascadeDeletionEngineEvent&>(event).usersToNotify());
        break;
    case EngineEvent::Type::UserToRoomRelationCreated:
        // A new membership can change what every user sharing a room with this user sees, so they
        // are all asked to resync.
        addDataSyncUserIds(engine->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(
            static_cast<const UserToRoomRelationCreatedEngineEvent&>(event).userId()));
        break;
    case EngineEvent::Type::UserToRoomRelationUpdated:
        addDataSyncUserIds(engine->userToRoomRelationEngine()->getUserIdsSharingRoomWithUser(
            static_cast<const UserToRoomRelationUpdatedEngineEvent&>(event).userId()));
        break;
    case EngineEvent::Type::UserToRoomRelationDeleted:
        // The membership is gone, so the users to notify come from the event rather than a lookup.
        addDataSyncUserIds(static_cast<const UserToRoomRelationDeletedEngineEvent&>(event).usersToNotify());
        break;
    case EngineEvent::Type::TextMessagesCreated:
        for (const TextMessage& textMessage : static_cast<const TextMessagesCreatedEngineEvent&>(event).textMessages())
            handleTextMessageCreated(textMessage);
        break;
    case EngineEvent::Type::TextMessagesUpdated:
        for (const TextMessage& textMessage : static_cast<const TextMessagesUpdatedEngineEvent&>(event).textMessages())
            sendToEachConnection(finder.allByRoomId(textMessage.roomId()), TextMessageUpdatedEvent(textMessage));
        break;
    case EngineEvent::Type::TextMessageDeleted: {
        const TextMessage& deleted = static_cast<const TextMessageDeletedEngineEvent&>(event).deletedTextMessage();
        finder.allByRoomId(deleted.roomId()).sendToClients(TextMessageDeletedEvent(deleted.textMessageId()));
        break;
    }
    case EngineEvent::Type::AttachmentCreated: {
        const Attachment& attachment = static_cast<const AttachmentCreatedEngineEvent&>(event).attachment();
        sendToEachConnection(finder.allByRoomId(attachment.roomId()), AttachmentCreatedEvent(attachment));
        break;
    }
    case EngineEvent::Type::AttachmentUpdated:
        handle(static_cast<const AttachmentUpdatedEngineEvent&>(event));
        break;
    case EngineEvent::Type::AttachmentDeleted:
        handle(static_cast<const AttachmentDeletedEngineEvent&>(event));
        break;
    case EngineEvent::Type::ServerPropertyChanged:
        m_serverPropertyChangedEngineEventHandler->handle(static_cast<const ServerPropertyChangedEngineEvent&>(event));
        break;
    // The engine announces a first picture as a change; the creation type has
    // no event of its own to read.
    case EngineEvent::Type::UserPictureCreated:
    case EngineEvent::Type::AttachmentUploadTaskCreated:
    case EngineEvent::Type::AttachmentUploadTaskUpdated:
    case EngineEvent::Type::AttachmentUploadTaskDeleted:
    case EngineEvent::Type::AttachmentDownloadTaskCreated:
    case EngineEvent::Type::AttachmentDownloadTaskUpdated:
    case EngineEvent::Type::AttachmentDownloadTaskDeleted:
    case EngineEvent::Type::LocalDataItemCreated:
    case EngineEvent::Type::LocalDataItemUpdated:
    case EngineEvent::Type::LocalDataItemDeleted:
    case EngineEvent::Type::TextMessagesMarkedAsRead:
        break;
    }
}

void EngineEventHandler::handle(const UserCreatedEngineEvent& event)
{
    Engine* engine = m_server->engine();
    // Users related to the new user learn of it through the coalesced sync request, not through a
    // dedicated event.
    addDataSyncUserIds(engine->userEngine()->getRelatedUserIds(event.userId()));

    // Each creation is an engine call of its own; its relation event comes
    // back here before the next room is handled.
    const RoomSet rooms = engine->roomEngine()->getAllRooms();
    for (const Room& room : rooms.rooms()) {
        // Each such room gets the new user with default membership properties; the resulting
        // relation event triggers the sync for everyone sharing that room.
        if (room.properties().m_autoAddNewUsersToThisRoom) {
            engine->userToRoomRelationEngine()->createUserToRoomRelation(
                UserToRoomRelation(event.userId(), room.roomId(), UserToRoomRelationProperties()));
        }
    }
}

void EngineEventHandler::handle(const UserUpdatedEngineEvent& event)
{
    // The flag is copied to every session whether true or false, so clearing the mark also
    // releases sessions that were held to a password change.
    const bool isPasswordChangeRequired = event.user().properties().m_isUserForcedToChangeItsPassword;
    m_server->userSessionPool()->forEachByUserId(event.user().userId(), [&](UserSession* session) {
        session->setPasswordChangeRequired(isPasswordChangeRequired);
    });
    // endsSessions compares the old and new user, so an update that leaves the relevant fields as
    // they were keeps the sessions open.
    if (User::endsSessions(event.oldUser(), event.user())) {
        // The sessions refuse every further request and get no event at
        // once; they end with the commit of the change (its failure keeps
        // them). The delay only lets the response of the request that made
        // the change reach the client before the connections close.
        for (UserSession* session : m_server->userSessionPool()->allByUserId(event.user().userId()))
            session->endOnceCommitted(kSessionEndDelayMillis);
    }
    // This runs whether or not sessions end, so related users always hear of the update.
    addDataSyncUserIds(m_server->engine()->userEngine()->getRelatedUserIds(event.user().userId()));
}

void EngineEventHandler::handle(const UserDeletedEngineEvent& event)
{
    // A deleted user has no session left to act in.
    for (UserSession* session : m_server->userSessionPool()->allByUserId(event.userId()))
        session->endAfter(0);
    addDataSyncUserIds(event.usersToNotify());
}

void EngineEventHandler::handle(const AttachmentUpdatedEngineEvent& event)
{
    const Attachment& attachment = event.attachment();
    // The message is looked up only to confirm it still exists; the room comes from the attachment
    // itself.
    if (textMessageOfAttachment(m_server->engine(), attachment.textMessageId()).isNull())
        return;
    sendToEachConnection(TcpConnectionFinder(m_server).allByRoomId(attachment.roomId()),
                         client_server_protocol::AttachmentUpdatedEvent(attachment));
}

void EngineEventHandler::handle(const AttachmentDeletedEngineEvent& event)
{
    // The deletion event carries only ids, so the room is read from the message; if the message is
    // missing, nothing is sent.
    const TextMessage textMessage = textMessageOfAttachment(m_server->engine(), event.textMessageId());
    if (textMessage.isNull())
        return;
    TcpConnectionFinder(m_server).allByRoomId(textMessage.roomId()).sendToClients(
        client_server_protocol::AttachmentDeletedEvent(event.attachmentId()));
}

void EngineEventHandler::handleTextMessageCreated(const TextMessage& textMessage)
{
    // Connections get the event before any push is queued, whether pushes are enabled or not.
    sendToEachConnection(TcpConnectionFinder(m_server).allByRoomId(textMessage.roomId()),
                         client_server_protocol::TextMessageCreatedEvent(textMessage));

    Engine* engine = m_server->engine();
    // With pushes disabled server-wide, no sessions are examined at all.
    if (!engine->serverPropertyEngine()->getPushNotificationOptions().isPushNotificationsEnabled())
        return;
    // The title and body are the same for every recipient: made once, when
    // the first recipient is found.
    std::optional<TextMessagePushText> text;
    // Sessions are found through the room, so only users with a session can be push recipients;
    // each eligible session gets one push.
    for (UserSession* session : m_server->userSessionPool()->allByRoomIds({textMessage.roomId()})) {
        if (!isEligibleForTextMessagePushNotification(session, textMessage))
            continue;
        // The text is built only when a first recipient is found, so a message with no eligible
        // recipient never builds it.
        if (!text)
            text = textMessagePushText(engine, textMessage);
        m_server->pushNotificationSender()->enqueueTextMessagePushNotification(
            textMessagePushNotificationFor(*text, session, engine, textMessage));
    }
}

bool EngineEventHandler::isEligibleForTextMessagePushNotification(UserSession* userSession,
                                                                  const TextMessage& textMessage)
{
    // The cheap checks on the session run before the engine read below. A session without a device
    // token, held to a password change, or already ending gets nothing.
    if (userSession->clientDeviceToken().isEmpty() || userSession->isPasswordChangeRequired() || userSession->isEnding())
        return false;
    // Authors are not pushed about their own messages, even on their other devices.
    if (userSession->userId() == textMessage.userId())
        return false;
    const UserToRoomRelation relation = m_server->engine()->userToRoomRelationEngine()->getUserToRoomRelation(
        userSession->userId(), textMessage.roomId());
    // A session in the room's list whose user has no membership record is logged and skipped
    // rather than pushed.
    if (relation.isNull()) {
        qCritical().noquote() << EngineUtil::userToRoomRelationNotFoundText(userSession->userId(),
                                                                            textMessage.roomId());
        return false;
    }
    return !relation.properties().m_isNotificationsMuted;
}

void EngineEventHandler::sendUserPictureChangedEvent(qint64 userId)
{
    UserPicture picture = m_server->engine()->userPictureEngine()->getUserPictureByUserId(userId);
    // A missing picture becomes an empty one with zero values, so related clients still get an
    // event and can drop the old image.
    if (picture.isNull())
        picture = UserPicture(userId, QByteArray(), UserPictureProperties(), 0, 0);
    // The recipients are all connections related to the user, not one room's connections.
    TcpConnectionFinder(m_server).allRelatedToUser(userId).sendToClients(
        client_server_protocol::UserPictureChangedEvent(picture));
}

void EngineEventHandler::addDataSyncUserIds(const QList<qint64>& userIds)
{
    // All sync requests pass through here, so the sender can merge requests that arrive within its
    // coalescing window.
    m_dataSyncRequiredEventSender->addUserIds(userIds);
}
