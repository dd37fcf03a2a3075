#include "storage_impl/IdCounterDaoImpl.h"

#include "storage_impl/PreparedStatementCache.h"
#include "storage_impl/SqlRows.h"

#include "SQLiteDatabase.h"

namespace storage_impl {

IdCounterDaoImpl::IdCounterDaoImpl(PreparedStatementCache* statementCache)
    : m_statementCache(statementCache)
{
    m_statementCache->database()->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ID_COUNTER (ENTITY_TYPE INTEGER PRIMARY KEY, NEXT_ENTITY_ID INTEGER)"));
}

qint64 IdCounterDaoImpl::nextId(EntityType entityType)
{
    const int type = int(entityType);
    qint64 nextEntityId = 0;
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
    if (found) {
        SQLiteStatementWrapper update(m_statementCache->statement(
            QStringLiteral("UPDATE ID_COUNTER SET NEXT_ENTITY_ID = ? WHERE ENTITY_TYPE = ?")));
        bindAll(update, nextEntityId + 1, type);
        update.exec();
        return nextEntityId;
    }
    SQLiteStatementWrapper insert(m_statementCache->statement(QStringLiteral("INSERT INTO ID_COUNTER VALUES (?, ?)")));
    bindAll(insert, type, 2);
    insert.exec();
    return 1;
}

} // namespace storage_impl
