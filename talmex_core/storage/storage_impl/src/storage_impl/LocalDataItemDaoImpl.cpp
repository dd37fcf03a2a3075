/*
 * Keeps local data items in LOCAL_DATA_ITEM and guards the storage-cache snapshot among them.
 * LocalDataItemRow maps an item to its id, type and data columns and back, and the other methods
 * pass one SQL text and its arguments to the shared DaoContext. Writing a StorageCache item also
 * creates triggers on the other tables. After an insert, delete or update there, those triggers
 * delete every StorageCache row, and deleting the StorageCache items drops the triggers again.
 */
#include "storage_impl/LocalDataItemDaoImpl.h"

#include "storage_impl/DaoContext.h"

#include "local_data/LocalDataItem.h"

namespace storage_impl {

namespace {

struct LocalDataItemRow {
    using Columns = std::tuple<qint64, int, QByteArray>;

    static Columns toColumns(const LocalDataItem& item)
    {
        // The columns follow the CREATE text: the id, the data type as an int, then the raw data
        // bytes.
        return {item.localDataItemId(), int(item.dataType().value()), item.data()};
    }

    static LocalDataItem fromColumns(const Columns& c)
    {
        return LocalDataItem(std::get<0>(c), LocalDataItemDataType::fromInt(std::get<1>(c)), std::get<2>(c));
    }
};

// Names the savepoint that wraps a snapshot row and its triggers in insertOrReplaceLocalDataItem.
const QLatin1String snapshotSavepoint("SNAPSHOT_TRIGGERS");

} // namespace

LocalDataItemDaoImpl::LocalDataItemDaoImpl(DaoContext* context)
    : m_context(context)
{
    m_context->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID INTEGER PRIMARY "
                                   "KEY, DATA_TYPE INTEGER NOT NULL, DATA BLOB)"));
    // The index serves the selects and deletes that filter on DATA_TYPE.
    m_context->createIndexes(QStringLiteral("LOCAL_DATA_ITEM"), {QStringLiteral("DATA_TYPE")});
}

qint64 LocalDataItemDaoImpl::nextLocalDataItemId()
{
    return m_context->nextId(EntityType::LocalDataItem);
}

void LocalDataItemDaoImpl::insertOrReplaceLocalDataItem(const LocalDataItem& item)
{
    const QString sql =
        QStringLiteral("INSERT OR REPLACE INTO LOCAL_DATA_ITEM (LOCAL_DATA_ITEM_ID, DATA_TYPE, DATA) VALUES (?, ?, ?)");
    // Items other than snapshots need no triggers, so they are one plain write.
    if (item.dataType() != LocalDataItemDataType::StorageCache) {
        m_context->writeRow(sql, LocalDataItemRow::toColumns(item));
        return;
    }
    // A snapshot and its triggers land together or not at all: a snapshot
    // without its triggers would outlive changes it does not reflect.
    m_context->statement(sql); // opens the pass's transaction first
    // Inside the open transaction the savepoint nests, so its RELEASE folds the work into that
    // transaction instead of committing on its own.
    m_context->exec(QLatin1String("SAVEPOINT ") + snapshotSavepoint);
    try {
        m_context->writeRow(sql, LocalDataItemRow::toColumns(item));
        changeSnapshotTriggers(TriggerAction::Create);
    } catch (...) {
        // ROLLBACK TO undoes the row and any triggers made so far but leaves the savepoint open,
        // so RELEASE must follow before the exception goes on.
        m_context->exec(QLatin1String("ROLLBACK TO ") + snapshotSavepoint);
        m_context->exec(QLatin1String("RELEASE ") + snapshotSavepoint);
        throw;
    }
    m_context->exec(QLatin1String("RELEASE ") + snapshotSavepoint);
}

LocalDataItem LocalDataItemDaoImpl::selectLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    return m_context->selectEntity<LocalDataItemRow>(
        QStringLiteral("SELECT * FROM LOCAL_DATA_ITEM WHERE LOCAL_DATA_ITEM_ID = ?"), localDataItemId);
}

QList<LocalDataItem> LocalDataItemDaoImpl::selectLocalDataItemsByDataType(LocalDataItemDataType dataType, int limit)
{
    const int type = int(dataType.value());
    // A limit of -1 takes every row of the type; any other value is bound to LIMIT.
    if (limit == -1) {
        return m_context->selectEntities<LocalDataItemRow>(
            QStringLiteral("SELECT * FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ? ORDER BY LOCAL_DATA_ITEM_ID ASC"), type);
    }
    return m_context->selectEntities<LocalDataItemRow>(
        QStringLiteral("SELECT * FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ? ORDER BY LOCAL_DATA_ITEM_ID ASC LIMIT ?"),
        type, limit);
}

void LocalDataItemDaoImpl::deleteLocalDataItemByLocalDataItemId(qint64 localDataItemId)
{
    m_context->write(QStringLiteral("DELETE FROM LOCAL_DATA_ITEM WHERE LOCAL_DATA_ITEM_ID = ?"), localDataItemId);
}

void LocalDataItemDaoImpl::deleteLocalDataItemsByDataType(LocalDataItemDataType dataType)
{
    m_context->write(QStringLiteral("DELETE FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ?"), int(dataType.value()));
    // With no snapshot rows left, the triggers have nothing to delete, so they are dropped.
    if (dataType == LocalDataItemDataType::StorageCache)
        changeSnapshotTriggers(TriggerAction::Drop);
}

void LocalDataItemDaoImpl::changeSnapshotTriggers(TriggerAction action)
{
    // Every table but this one; SQLite's own tables take no triggers.
    QStringList tableNames;
    // The ESCAPE clause makes the underscore literal. Only names that begin with "sqlite_" are
    // skipped, not every name that begins with "sqlite" followed by any one character.
    m_context->forEachRow(QStringLiteral("SELECT name FROM sqlite_schema WHERE type == 'table' and name != "
                                         "'LOCAL_DATA_ITEM' and name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"),
                          [&](SQLiteStatementWrapper& row) { tableNames.append(row.nextColumnString()); });
    // The trigger body deletes every snapshot row; the StorageCache type number is spliced into
    // the text.
    const QString deleteSnapshots = QLatin1String(" BEGIN DELETE FROM LOCAL_DATA_ITEM WHERE DATA_TYPE = ")
                                    + QString::number(int(LocalDataItemDataType::StorageCache)) + QLatin1String(";END");
    for (const QString& table : tableNames) {
        for (const char* operation : {"INSERT", "DELETE", "UPDATE"}) {
            const QString op = QLatin1String(operation);
            // For table ROOM and INSERT the name is ON_ROOM_ROW_INSERT. IF NOT EXISTS and IF
            // EXISTS make a repeated create, or a drop of an absent trigger, do nothing.
            const QString name = QLatin1String("ON_") + table + QLatin1String("_ROW_") + op;
            if (action == TriggerAction::Create) {
                m_context->exec(QLatin1String("CREATE TRIGGER IF NOT EXISTS ") + name + QLatin1String(" AFTER ") + op
                                + QLatin1String(" ON ") + table + deleteSnapshots);
            } else {
                m_context->exec(QLatin1String("DROP TRIGGER IF EXISTS ") + name);
            }
        }
    }
}

} // namespace storage_impl
