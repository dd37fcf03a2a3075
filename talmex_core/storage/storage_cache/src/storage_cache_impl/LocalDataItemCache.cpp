/*
 * Forwards every local data item call straight to the wrapped dao and holds no rows, so each read
 * sees the database and each write or delete reaches it at once.
 */
#include "storage_cache_impl/LocalDataItemCache.h"

#include "local_data/LocalDataItem.h"
#include "local_data/LocalDataItemDataType.h"

#include "prime/StringUtil.h"

namespace storage_cache_impl {

LocalDataItemCache::LocalDataItemCache(LocalDataItemDao* dao)
    : m_dao(dao)
{
}

qint64 LocalDataItemCache::nextLocalDataItemId()
{
    return m_dao->nextLocalDataItemId();
}

void LocalDataItemCache::insertOrReplaceLocalDataItem(const LocalDataItem& item)
{
    m_dao->insertOrReplaceLocalDataItem(item);
}

LocalDataItem LocalDataItemCache::selectLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    return m_dao->selectLocalDataItemByLocalDataItemId(localDataItemId);
}

QList<LocalDataItem> LocalDataItemCache::selectLocalDataItemsByDataType(LocalDataItemDataType dataType, int limit)
{
    return m_dao->selectLocalDataItemsByDataType(dataType, limit);
}

void LocalDataItemCache::deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    m_dao->deleteLocalDataItemByLocalDataItemId(localDataItemId);
}

void LocalDataItemCache::deleteLocalDataItemsByDataType(LocalDataItemDataType dataType)
{
    m_dao->deleteLocalDataItemsByDataType(dataType);
}

QString LocalDataItemCache::toString() const
{
    // Holds nothing in memory, so the text is always the short class name followed by [Empty].
    return StringUtil::shortClassNameFromFullMethodName(
               QStringLiteral("storage_cache_impl::LocalDataItemCache::toString"))
        + QLatin1String("[Empty]");
}

} // namespace storage_cache_impl
