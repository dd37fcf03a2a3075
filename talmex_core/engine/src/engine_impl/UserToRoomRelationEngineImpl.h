/*
 * Declares the Storage-backed engine for user-to-room memberships: its writers check the stored
 * state and emit engineEvent, and its readers forward to the relation DAO. It holds only the
 * Storage and Engine pointers; the Engine pointer also reaches the engine's own relation engine
 * when listing users to notify.
 */
#pragma once

#include "engine/UserToRoomRelationEngine.h"
#include "engine_events/EngineEvent.h"

class Engine;
class Storage;

namespace engine_impl {

class UserToRoomRelationEngineImpl : public UserToRoomRelationEngine {
    Q_OBJECT
public:
    UserToRoomRelationEngineImpl(Storage* storage, Engine* engine);

    void createUserToRoomRelation(const UserToRoomRelation& relation) override;
    void updateUserToRoomRelation(const UserToRoomRelation& relation) override;
    void deleteUserToRoomRelationsByUserId(qint64 userId) override;
    void deleteUserToRoomRelationsByRoomId(qint64 roomId) override;
    void deleteUserToRoomRelation(qint64 userId, qint64 roomId) override;
    QList<qint64> getRoomIdsByUserId(qint64 userId) override;
    QList<qint64> getUserIdsByRoomId(qint64 roomId) override;
    // The result can include the user passed in: for user 1 sharing rooms with user 2, the cascade
    // tests expect {1,2}.
    QList<qint64> getUserIdsSharingRoomWithUser(qint64 userId) override;
    UserToRoomRelation getUserToRoomRelation(qint64 userId, qint64 roomId) override;
    UserToRoomRelationSet getUserToRoomRelationsByRoomIds(const QList<qint64>& roomIds) override;
    UserToRoomRelationSet getUserToRoomRelationsByUserId(qint64 userId) override;
    UserToRoomRelationSet getUserToRoomRelationsByRoomId(qint64 roomId) override;
    QList<qint64> getModeratorUserIdsByRoomId(qint64 roomId) override;
    UserToRoomRelationSet getAllUserToRoomRelations() override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    Storage* m_storage;
    Engine* m_engine;
};

} // namespace engine_impl
