#pragma once

#include "storage_api/LocalDataItemDao.h"

#include <QString>

namespace storage_cache_impl {

// Keeps nothing: every call reaches the database, so the snapshot triggers
// are armed and disarmed exactly as the database does it.
class LocalDataItemCache : public LocalDataItemDao {
public:
    explicit LocalDataItemCache(LocalDataItemDao* dao);

    qint64 nextLocalDataItemId() override;
    void insertOrReplaceLocalDataItem(const LocalDataItem& item) override;
    LocalDataItem selectLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    QList<LocalDataItem> selectLocalDataItemsByDataType(LocalDataItemDataType dataType, int limit) override;
    void deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    void deleteLocalDataItemsByDataType(LocalDataItemDataType dataType) override;

    QString toString() const;

private:
    LocalDataItemDao* m_dao;
};

} // namespace storage_cache_impl
