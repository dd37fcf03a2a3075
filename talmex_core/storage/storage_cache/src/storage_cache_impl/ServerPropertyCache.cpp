/*
 * Caches each property read under its type's number, then empties the whole hash on any write
 * instead of updating one entry.
 */
#include "storage_cache_impl/ServerPropertyCache.h"

#include "prime/StringUtil.h"
#include "prime/ToStringBuilder.h"

namespace storage_cache_impl {

ServerPropertyCache::ServerPropertyCache(ServerPropertyDao* dao)
    : m_dao(dao)
{
}

void ServerPropertyCache::insertOrReplaceServerProperty(const ServerProperty& serverProperty)
{
    m_dao->insertOrReplaceServerProperty(serverProperty);
    m_hash.clear();
}

ServerProperty ServerPropertyCache::selectServerPropertyByType(ServerPropertyType type)
{
    const auto it = m_hash.constFind(type.value());
    if (it != m_hash.cend())
        return *it;
    const ServerProperty serverProperty = m_dao->selectServerPropertyByType(type);
    // The answer is stored even when the type was never stored, so repeated reads of an unset
    // property skip the database until the next write or clear().
    m_hash.insert(type.value(), serverProperty);
    return serverProperty;
}

void ServerPropertyCache::clear()
{
    m_hash.clear();
}

QString ServerPropertyCache::toString() const
{
    ToStringBuilder builder(StringUtil::shortClassNameFromFullMethodName(
        QStringLiteral("storage_cache_impl::ServerPropertyCache::toString")));
    builder.add(QStringLiteral("m_hash.size()"), m_hash.size());
    return builder.toString();
}

} // namespace storage_cache_impl
