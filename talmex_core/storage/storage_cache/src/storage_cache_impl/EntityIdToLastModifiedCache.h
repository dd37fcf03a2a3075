#pragma once

#include "storage_cache_impl/EntityIdOf.h"

#include "pages/EntityIdRange.h"
#include "pages/EntityIdToLastModifiedMap.h"

#include <QHash>

#include <functional>

namespace storage_cache_impl {

// Per room, every entity of the room (text messages or attachments) as id ->
// last-modified time. A room is either absent or held whole: loaded on its
// first use and kept current by the hooks afterwards.
class EntityIdToLastModifiedCache {
public:
    // Reads the whole map of one room from the database.
    using Loader = std::function<EntityIdToLastModifiedMap(qint64 roomId)>;

    explicit EntityIdToLastModifiedCache(Loader loader) : m_load(std::move(loader)) {}

    EntityIdToLastModifiedMap entityIdToLastModifiedMap(qint64 roomId)
    {
        const auto it = m_roomTable.constFind(roomId);
        if (it != m_roomTable.cend())
            return *it;
        const EntityIdToLastModifiedMap map = m_load(roomId);
        m_roomTable.insert(roomId, map);
        return map;
    }

    // The room's entries with ids in the range, both bounds included.
    EntityIdToLastModifiedMap entityIdToLastModifiedMapInRange(qint64 roomId, const EntityIdRange& range)
    {
        return entityIdToLastModifiedMap(roomId).entriesInRange(range);
    }

    template <typename Entity>
    void onEntityInserted(const Entity& entity)
    {
        const auto it = m_roomTable.find(entity.roomId());
        if (it != m_roomTable.end())
            it->insert(entityIdOf(entity), entity.lastModifiedUtcMillis());
    }

    template <typename Entity>
    void onEntityDeleted(const Entity& entity)
    {
        const auto it = m_roomTable.find(entity.roomId());
        if (it != m_roomTable.end())
            it->remove(entityIdOf(entity));
    }

    template <typename Entity>
    void onEntityUpdated(const Entity& newEntity, const Entity& oldEntity)
    {
        onEntityDeleted(oldEntity);
        onEntityInserted(newEntity);
    }

    void clear() { m_roomTable.clear(); }
    // The number of rooms held.
    qsizetype size() const { return m_roomTable.size(); }

private:
    Loader m_load;
    QHash<qint64, EntityIdToLastModifiedMap> m_roomTable;
};

} // namespace storage_cache_impl
