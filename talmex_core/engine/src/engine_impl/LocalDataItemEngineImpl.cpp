/*
 * Stores local data items through the storage's data-access object and reports each created or
 * deleted item with an engine event. Ids come from the DAO's nextLocalDataItemId.
 */
#include "engine_impl/LocalDataItemEngineImpl.h"

#include "engine/Engine.h"
#include "engine_events/LocalDataItemCreatedEngineEvent.h"
#include "engine_events/LocalDataItemDeletedEngineEvent.h"
#include "local_data/LocalDataItem.h"
#include "storage_api/LocalDataItemDao.h"
#include "storage_api/Storage.h"

namespace engine_impl {

namespace {

// At most this many message ids go into one read-timestamps item; e.g. 250 ids make items of 100,
// 100 and 50.
constexpr qsizetype kMaxTextMessagesPerItem = 100;

} // namespace

LocalDataItemEngineImpl::LocalDataItemEngineImpl(Storage* storage, Engine* engine)
    : LocalDataItemEngine(engine), m_storage(storage), m_engine(engine)
{
}

void LocalDataItemEngineImpl::createTextMessagesReadTimestampsItems(const QList<qint64>& textMessageIds,
                                                                    qint64 readUtcMillis)
{
    LocalDataItemDao* dao = m_storage->localDataItemDao();
    // Empty input creates no item and emits nothing; each chunk gets its own id, row and created
    // event, in input order.
    for (qsizetype begin = 0; begin < textMessageIds.size(); begin += kMaxTextMessagesPerItem) {
        // A map, so an id repeated within a chunk is stored once.
        QMap<qint64, qint64> readTimestamps;
        for (qint64 textMessageId : textMessageIds.mid(begin, kMaxTextMessagesPerItem))
            readTimestamps.insert(textMessageId, readUtcMillis);
        // Built with an Undefined type and no data, then filled by
        // setDataAsTextMessagesReadTimestamps before it is written.
        LocalDataItem item(dao->nextLocalDataItemId(), LocalDataItemDataType::Undefined, QByteArray());
        item.setDataAsTextMessagesReadTimestamps(readTimestamps);
        dao->insertOrReplaceLocalDataItem(item);
        const LocalDataItemCreatedEngineEvent event(item);
        Q_EMIT engineEvent(event);
    }
}

LocalDataItem LocalDataItemEngineImpl::createLocalDataItem(const LocalDataItemDataType& dataType, const QByteArray& data)
{
    LocalDataItemDao* dao = m_storage->localDataItemDao();
    const LocalDataItem item(dao->nextLocalDataItemId(), dataType, data);
    // An id in use is refused: replacing would lose the item stored there.
    if (!dao->selectLocalDataItemByLocalDataItemId(item.localDataItemId()).isNull()) {
        log::critical() << "LocalDataItem already exists with localDataItemId=" << item.localDataItemId();
        // A refused create returns a null item and emits nothing.
        return LocalDataItem();
    }
    dao->insertOrReplaceLocalDataItem(item);
    const LocalDataItemCreatedEngineEvent event(item);
    Q_EMIT engineEvent(event);
    return item;
}

QList<LocalDataItem> LocalDataItemEngineImpl::getLocalDataItemsByDataType(const LocalDataItemDataType& dataType,
                                                                         int limit)
{
    return m_storage->localDataItemDao()->selectLocalDataItemsByDataType(dataType, limit);
}

void LocalDataItemEngineImpl::deleteLocalDataItem(qint64 localDataItemId)
{
    LocalDataItemDao* dao = m_storage->localDataItemDao();
    const LocalDataItem item = dao->selectLocalDataItemByLocalDataItemId(localDataItemId);
    // Deleting an absent id is silent: no log and no event.
    if (item.isNull())
        return;
    dao->deleteLocalDataItemByLocalDataItemId(localDataItemId);
    // The event carries the item as it was read before deletion.
    const LocalDataItemDeletedEngineEvent event(item);
    Q_EMIT engineEvent(event);
}

} // namespace engine_impl
