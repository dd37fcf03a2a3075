#pragma once

#include "storage_api/RoomDao.h"

#include <QString>

#include <memory>

namespace storage_cache_impl {

// Holds the whole ROOM table once first needed and answers every read from
// it; writes reach the database first.
class RoomCache : public RoomDao {
public:
    explicit RoomCache(RoomDao* dao);
    ~RoomCache() override;

    qint64 nextRoomId() override;
    void insertOrReplaceRoom(const Room& room) override;
    Room selectRoomByRoomId(qint64 roomId) override;
    RoomSet selectAllRooms() override;
    void deleteRoomByRoomId(qint64 roomId) override;

    void clear();
    QString toString() const;

private:
    RoomSet& rooms();

    RoomDao* m_dao;
    std::unique_ptr<RoomSet> m_roomSetPtr;
};

} // namespace storage_cache_impl
