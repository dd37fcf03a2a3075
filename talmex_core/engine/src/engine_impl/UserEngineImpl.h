#pragma once

#include "engine/UserEngine.h"
#include "engine_events/EngineEvent.h"

class Engine;
class Storage;

namespace engine_impl {

class UserEngineImpl : public UserEngine {
    Q_OBJECT
public:
    UserEngineImpl(Storage* storage, Engine* engine);

    qint64 nextUserId() override;
    bool createUser(const User& user) override;
    void updateUser(const User& user) override;
    void deleteUser(qint64 userId) override;
    UserSet getAllUsers() override;
    User getUserByUserId(qint64 userId) override;
    User getUserByUserName(const QString& userName) override;
    User getUserByEmailAddress(const QString& emailAddress) override;
    UserSet getUsersByUserIds(const QList<qint64>& userIds) override;
    UserSet getUsersByRoomId(qint64 roomId) override;
    QList<qint64> getUserIdsByRoomId(qint64 roomId) override;
    QList<qint64> getRelatedUserIds(qint64 userId) override;
    void resumePendingDeletions() override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    // The deferred deletion of a user put into DeletionInProgress.
    void onDeletionTimeout(qint64 userId);
    void deleteUserIfStillInDeletion(qint64 userId);
    void deleteUserSessionSnapshots(qint64 userId);
    // Takes back the user's web API access tokens.
    void revokeWebApiAccessTokens(qint64 userId);
    // Deletes the user's messages with their attachments, and the comments
    // of other users under them with theirs; returns the attachment ids.
    QList<qint64> deleteTextMessagesOfUser(qint64 userId);

    Storage* m_storage;
    Engine* m_engine;
};

} // namespace engine_impl
