/*
 * Implements the non-template parts of DaoContext: the database is reached through the statement
 * cache, and ids are drawn from the id counter.
 */
#include "storage_impl/DaoContext.h"

#include "storage_impl/IdCounterDaoImpl.h"
#include "storage_impl/PreparedStatementCache.h"

#include "SQLiteDatabase.h"

namespace storage_impl {

DaoContext::DaoContext(PreparedStatementCache* statementCache, IdCounterDaoImpl* idCounter)
    : m_statementCache(statementCache)
    , m_idCounter(idCounter)
{
}

SQLiteDatabase& DaoContext::database() const
{
    // The database is taken from the statement cache, so direct exec calls and cached statements
    // use the same database.
    return *m_statementCache->database();
}

void DaoContext::exec(const QString& sql)
{
    database().exec(sql);
}

SQLiteStatement* DaoContext::statement(const QString& sql)
{
    return m_statementCache->statement(sql);
}

void DaoContext::createIndexes(const QString& tableName, const QStringList& columnNames)
{
    for (const QString& column : columnNames) {
        // For table ATTACHMENT and column ROOM_ID this runs "CREATE INDEX IF NOT EXISTS
        // IDX_ATTACHMENT_ROOM_ID ON ATTACHMENT(ROOM_ID)", so a repeat call does nothing.
        exec(QLatin1String("CREATE INDEX IF NOT EXISTS ") + QLatin1String("IDX_") + tableName + QLatin1Char('_')
             + column + QLatin1String(" ON ") + tableName + QLatin1Char('(') + column + QLatin1Char(')'));
    }
}

qint64 DaoContext::nextId(EntityType entityType)
{
    return m_idCounter->nextId(entityType);
}

} // namespace storage_impl
