#pragma once

#include "storage_api/Storage.h"

// The storage that the server works through: the Storage interface over
// caches in memory, plus emptying the caches, a debug text and the snapshot
// that carries the costly indexes from one run to the next.
class StorageCache : public Storage {
    Q_OBJECT
public:
    explicit StorageCache(QObject* parent = nullptr);
    ~StorageCache() override;

    // Empties every cache; each fills again from the database on use.
    virtual void clear() = 0;
    virtual QString toString() const = 0;
    // Writes the snapshot into the database, replacing an earlier one.
    virtual void saveToLocalDataItem() = 0;
};

// Wraps the storage, which the cache owns from then on, and consumes a
// snapshot left in its database. Throws DataLayerException when reading the
// snapshot rows fails.
StorageCache* newStorageCacheImpl(Storage* storage, QObject* parent = nullptr);
