/*
 * Only constructs and destroys the base; every cache operation stays pure virtual.
 */
#include "storage_cache/StorageCache.h"

StorageCache::StorageCache(QObject* parent)
    : Storage(parent)
{
}

StorageCache::~StorageCache() = default;
