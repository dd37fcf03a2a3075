#include "storage_impl/IdCounterDaoImpl.h"

#include "storage_impl/PreparedStatementCache.h"
#include "storage_impl/SqlRows.h"

#include "SQLiteDatabase.h"
#include "misc/DataLayerException.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace storage_impl {

namespace {

// The table and id column each counter hands out ids for.
struct CountedTable {
    EntityType m_entityType;
    const char* m_table;
    const char* m_idColumn;
};

constexpr CountedTable kCountedTables[] = {
    {EntityType::User, "USER", "USER_ID"},
    {EntityType::Room, "ROOM", "ROOM_ID"},
    {EntityType::TextMessage, "TEXT_MESSAGE", "TEXT_MESSAGE_ID"},
    {EntityType::Attachment, "ATTACHMENT", "ATTACHMENT_ID"},
    {EntityType::LocalDataItem, "LOCAL_DATA_ITEM", "LOCAL_DATA_ITEM_ID"},
};

} // namespace

IdCounterDaoImpl::IdCounterDaoImpl(PreparedStatementCache* statementCache)
    : m_statementCache(statementCache)
{
    m_statementCache->database()->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER)"));
}

qint64 IdCounterDaoImpl::nextId(EntityType entityType)
{
    const int type = int(entityType);
    qint64 nextEntityId = 1;
    bool found = false;
    {
        SQLiteStatementWrapper select(
            m_statementCache->statement(QStringLiteral("SELECT NEXT_ENTITY_ID FROM ID_COUNTER WHERE ENTITY_TYPE = ?")));
        select.bind(type);
        if (select.nextRow()) {
            nextEntityId = select.nextColumnInt64();
            found = true;
        }
    }
    // A counter found lagging its rows at open draws past them, whether or
    // not its raise has been written yet.
    nextEntityId = std::max(nextEntityId, m_floors.value(type, 1));
    // The last id stays drawn once reached: whatever holds it refuses the
    // creations that draw it again.
    const qint64 following = nextEntityId < std::numeric_limits<qint64>::max() ? nextEntityId + 1 : nextEntityId;
    if (found) {
        SQLiteStatementWrapper update(m_statementCache->statement(
            QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = ? WHERE ENTITY_TYPE = ?")));
        bindAll(update, following, type);
        update.exec();
        return nextEntityId;
    }
    SQLiteStatementWrapper insert(m_statementCache->statement(QStringLiteral("INSERT INTO ID_COUNTER VALUES (?, ?)")));
    bindAll(insert, type, following);
    insert.exec();
    return nextEntityId;
}

void IdCounterDaoImpl::raisePastLargestIds()
{
    for (const CountedTable& counted : kCountedTables) {
        const int type = int(counted.m_entityType);
        qint64 largestId = 0;
        {
            // The id column is the row id: its largest value is one look-up.
            // A row at the very top of the id range cannot be passed: the
            // counter goes past the rows below it, and a creation that
            // draws the top id is refused as any id in use is.
            SQLiteStatementWrapper select(m_statementCache->statement(
                QStringLiteral("SELECT IFNULL(MAX(%1), 0) FROM %2 WHERE %1 < %3")
                    .arg(QLatin1String(counted.m_idColumn), QLatin1String(counted.m_table))
                    .arg(std::numeric_limits<qint64>::max())));
            if (select.nextRow())
                largestId = select.nextColumnInt64();
        }
        // No row counts as 1, the first id handed out; a value that is no
        // integer counts as nothing.
        qint64 nextEntityId = 1;
        bool isFound = false;
        {
            SQLiteStatementWrapper select(m_statementCache->statement(
                QStringLiteral("SELECT CASE WHEN typeof(NEXT_ENTITY_ID) = 'integer' THEN NEXT_ENTITY_ID ELSE 0 END "
                               "FROM ID_COUNTER WHERE ENTITY_TYPE = ?")));
            select.bind(type);
            if (select.nextRow()) {
                nextEntityId = select.nextColumnInt64();
                isFound = true;
            }
        }
        if (nextEntityId > largestId)
            continue;
        qWarning().noquote() << QStringLiteral("The id counter of the table %1 stood at %2, not past its largest id %3: "
                                               "it now stands at %4")
                                    .arg(QLatin1String(counted.m_table))
                                    .arg(isFound ? QString::number(nextEntityId) : QStringLiteral("(none)"))
                                    .arg(largestId)
                                    .arg(largestId + 1);
        // Kept here too: should another process keep the file from being
        // written now, the start goes on, and the raise is written with the
        // next id drawn, in that creation's own transaction.
        m_floors.insert(type, largestId + 1);
        try {
            SQLiteStatementWrapper write(m_statementCache->statement(
                QStringLiteral("INSERT OR REPLACE INTO ID_COUNTER (ENTITY_TYPE, NEXT_ENTITY_ID) VALUES (?, ?)")));
            bindAll(write, type, largestId + 1);
            write.exec();
        } catch (const DataLayerException& e) {
            qWarning().noquote() << QStringLiteral("The raised id counter of the table %1 is written with its next id: ")
                                        .arg(QLatin1String(counted.m_table))
                    + e.toString();
        }
    }
}

} // namespace storage_impl
