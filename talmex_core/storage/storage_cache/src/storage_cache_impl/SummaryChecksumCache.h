#pragma once

#include "pages/EntityIdToLastModifiedMap.h"

#include <QByteArray>
#include <QHash>

#include <functional>

namespace storage_cache_impl {

// Per room and page size, the summary checksum of the room's entity pages
// (text messages or attachments), kept until an entity of the room changes.
class SummaryChecksumCache {
public:
    // The owner's id -> last-modified map of a room.
    using RoomMapSource = std::function<EntityIdToLastModifiedMap(qint64 roomId)>;

    explicit SummaryChecksumCache(RoomMapSource roomMapSource);

    QByteArray summaryChecksum(qint64 roomId, qint64 pageSize);

    template <typename Entity>
    void onEntityInsertedOrDeleted(const Entity& entity)
    {
        m_summaryChecksumByPageSizeByRoomId.remove(entity.roomId());
    }

    template <typename Entity>
    void onEntityUpdated(const Entity& newEntity, const Entity& oldEntity)
    {
        m_summaryChecksumByPageSizeByRoomId.remove(newEntity.roomId());
        m_summaryChecksumByPageSizeByRoomId.remove(oldEntity.roomId());
    }

    void clear();
    // The number of rooms in the table.
    qsizetype size() const;

    QByteArray toByteArray() const;
    // Replaces the table only when the whole form reads.
    bool fromByteArray(const QByteArray& bytes);

private:
    RoomMapSource m_roomMapSource;
    QHash<qint64, QHash<qint64, QByteArray>> m_summaryChecksumByPageSizeByRoomId;
};

} // namespace storage_cache_impl
