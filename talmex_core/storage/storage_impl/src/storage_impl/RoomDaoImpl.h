/*
 * Declares the RoomDao implementation over the table ROOM; its one field is the DaoContext pointer
 * given at construction, through which every call runs.
 */
#pragma once

#include "storage_api/RoomDao.h"

namespace storage_impl {

class DaoContext;

// Rooms in the table ROOM.
class RoomDaoImpl : public RoomDao {
public:
    explicit RoomDaoImpl(DaoContext* context);

    qint64 nextRoomId() override;
    void insertOrReplaceRoom(const Room& room) override;
    Room selectRoomByRoomId(qint64 roomId) override;
    RoomSet selectAllRooms() override;
    void deleteRoomByRoomId(qint64 roomId) override;

private:
    DaoContext* m_context;
};

} // namespace storage_impl
