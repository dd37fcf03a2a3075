/*
 * Memoizes, per room and page size, the checksum of the room's entity page list. On a miss it
 * builds the pages from the room's id-to-last-modified map, which the owner supplies, and stores
 * the checksum. The owner's entity hooks drop a room's whole entry, and the table can be saved
 * into and restored from the snapshot.
 */
#include "storage_cache_impl/SummaryChecksumCache.h"

#include "storage_cache_impl/StorageCacheUtil.h"

#include "pages/EntityPageList.h"

namespace storage_cache_impl {

SummaryChecksumCache::SummaryChecksumCache(RoomMapSource roomMapSource)
    : m_roomMapSource(std::move(roomMapSource))
{
}

QByteArray SummaryChecksumCache::summaryChecksum(qint64 roomId, qint64 pageSize)
{
    // operator[] adds an empty per-room hash on a miss, so a room counts in size() as soon as it
    // is asked about.
    QHash<qint64, QByteArray>& byPageSize = m_summaryChecksumByPageSizeByRoomId[roomId];
    const auto it = byPageSize.constFind(pageSize);
    if (it != byPageSize.cend())
        return *it;
    const QByteArray checksum =
        EntityPageList::fromEntityIdToLastModifiedMap(m_roomMapSource(roomId), pageSize).checksum();
    byPageSize.insert(pageSize, checksum);
    return checksum;
}

void SummaryChecksumCache::clear()
{
    m_summaryChecksumByPageSizeByRoomId.clear();
}

qsizetype SummaryChecksumCache::size() const
{
    return m_summaryChecksumByPageSizeByRoomId.size();
}

QByteArray SummaryChecksumCache::toByteArray() const
{
    return StorageCacheUtil::toByteArray(m_summaryChecksumByPageSizeByRoomId);
}

bool SummaryChecksumCache::fromByteArray(const QByteArray& bytes)
{
    return StorageCacheUtil::fromByteArray(bytes, &m_summaryChecksumByPageSizeByRoomId);
}

} // namespace storage_cache_impl
