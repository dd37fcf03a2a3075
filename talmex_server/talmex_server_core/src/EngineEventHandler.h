#pragma once

#include <QList>
#include <QObject>

class AttachmentDeletedEngineEvent;
class AttachmentUpdatedEngineEvent;
class DataSyncRequiredEventSender;
class EngineEvent;
class ServerPropertyChangedEngineEventHandler;
class TalmexServer;
class TextMessage;
class UserCreatedEngineEvent;
class UserDeletedEngineEvent;
class UserSession;
class UserUpdatedEngineEvent;

// The server's consumer of engine events for the binary-protocol clients:
// turns each change into the protocol events the affected users' connections
// must receive, asks clients to synchronise their data, queues the pushes of
// new text messages, ends the sessions of a user whose credentials or status
// changed (or who was deleted) and adds each new user to the rooms marked for
// new users. Runs synchronously inside the engine call that made the change,
// so its events reach a connection before the response of the request that
// caused them.
class EngineEventHandler : public QObject {
public:
    // How long a user's sessions live on after a change of the user's name,
    // password or status that ends them.
    static constexpr qint64 kSessionEndDelayMillis = 1000;

    explicit EngineEventHandler(TalmexServer* server);

    void onEngineEvent(const EngineEvent& event);

    // Whether the session is to get a push about the new message: it has a
    // device token, its user need not first change its password, did not
    // write the message, is a member of the message's room and has not muted
    // the room's notifications.
    bool isEligibleForTextMessagePushNotification(UserSession* userSession, const TextMessage& textMessage);

    DataSyncRequiredEventSender* dataSyncRequiredEventSender() const { return m_dataSyncRequiredEventSender; }

private:
    void handle(const UserCreatedEngineEvent& event);
    void handle(const UserUpdatedEngineEvent& event);
    void handle(const UserDeletedEngineEvent& event);
    void handle(const AttachmentUpdatedEngineEvent& event);
    void handle(const AttachmentDeletedEngineEvent& event);
    void handleTextMessageCreated(const TextMessage& textMessage);
    void sendUserPictureChangedEvent(qint64 userId);
    void addDataSyncUserIds(const QList<qint64>& userIds);

    TalmexServer* m_server;
    DataSyncRequiredEventSender* m_dataSyncRequiredEventSender;
    ServerPropertyChangedEngineEventHandler* m_serverPropertyChangedEngineEventHandler;
};
