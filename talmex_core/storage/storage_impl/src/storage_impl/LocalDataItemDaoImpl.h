#pragma once

#include "storage_api/LocalDataItemDao.h"

namespace storage_impl {

class DaoContext;

// Local data items in the table LOCAL_DATA_ITEM, with the triggers that invalidate a stored storage-cache snapshot.
class LocalDataItemDaoImpl : public LocalDataItemDao {
public:
    explicit LocalDataItemDaoImpl(DaoContext* context);

    qint64 nextLocalDataItemId() override;
    void insertOrReplaceLocalDataItem(const LocalDataItem& item) override;
    LocalDataItem selectLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    QList<LocalDataItem> selectLocalDataItemsByDataType(LocalDataItemDataType dataType, int limit) override;
    void deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId) override;
    void deleteLocalDataItemsByDataType(LocalDataItemDataType dataType) override;

private:
    enum class TriggerAction { Create, Drop };
    void changeSnapshotTriggers(TriggerAction action);

    DaoContext* m_context;
};

} // namespace storage_impl
