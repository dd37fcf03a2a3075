#pragma once

#include <QList>

class LocalDataItem;
class LocalDataItemDataType;

// Typed byte blobs the server keeps for itself. Storing a storage-cache
// snapshot item arms triggers that drop it at the next change of any other
// table; deleting the snapshot items by type disarms them.
class LocalDataItemDao {
public:
    virtual ~LocalDataItemDao() = default;

    virtual qint64 nextLocalDataItemId() = 0;
    virtual void insertOrReplaceLocalDataItem(const LocalDataItem& item) = 0;
    virtual LocalDataItem selectLocalDataItemByLocalDataItemId(qint64 localDataItemId) = 0;
    // Oldest first, at most limit items; -1 means no limit.
    virtual QList<LocalDataItem> selectLocalDataItemsByDataType(LocalDataItemDataType dataType, int limit) = 0;
    virtual void deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId) = 0;
    virtual void deleteLocalDataItemsByDataType(LocalDataItemDataType dataType) = 0;
};
