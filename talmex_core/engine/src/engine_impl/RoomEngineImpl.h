/*
 * Declares a RoomEngine implementation that works over a Storage and an Engine given to its
 * constructor. It overrides room creation (including private rooms built from two user ids),
 * update, deletion, history clearing and lookups by room id, user id and room type, and it reports
 * changes through its own engineEvent signal.
 */
#pragma once

#include "engine/RoomEngine.h"
#include "engine_events/EngineEvent.h"

class Engine;
class Storage;

namespace engine_impl {

class RoomEngineImpl : public RoomEngine {
    Q_OBJECT
public:
    RoomEngineImpl(Storage* storage, Engine* engine);

    qint64 nextRoomId() override;
    bool createRoom(const Room& room, const UserToRoomRelationSet& userToRoomRelations) override;
    bool createPrivateRoom(qint64 userId1, qint64 userId2) override;
    void updateRoom(const Room& room) override;
    void deleteRoom(qint64 roomId) override;
    void clearChatHistory(qint64 roomId, const TimeRange& timeRange) override;
    Room getRoomByRoomId(qint64 roomId) override;
    Room getPrivateRoomByUserIds(qint64 userId1, qint64 userId2) override;
    RoomSet getRoomsByRoomIds(const QList<qint64>& roomIds) override;
    RoomSet getRoomsByUserId(qint64 userId) override;
    RoomSet getRoomsByUserIdAndRoomType(qint64 userId, RoomType roomType) override;
    QList<qint64> getRoomIdsByUserIdAndRoomType(qint64 userId, RoomType roomType) override;
    RoomSet getAllRooms() override;
    bool isUserInRoom(qint64 userId, qint64 roomId) override;

Q_SIGNALS:
    void engineEvent(const EngineEvent& event);

private:
    QList<qint64> memberIds(qint64 roomId);
    // The upload and download tasks of attachments about to be deleted.
    void deleteTransferTasks(const QList<qint64>& attachmentIds);

    // Kept as raw pointers taken from the constructor, so the class holds them without owning
    // them.
    Storage* m_storage;
    Engine* m_engine;
};

} // namespace engine_impl
