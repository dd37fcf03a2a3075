/*
 * Caches one prepared statement per SQL text. Before handing out any statement whose text does not
 * start with "SELECT ", it asks its transaction automator to begin.
 */
#include "storage_impl/PreparedStatementCache.h"

#include "storage_impl/TransactionAutomator.h"

#include "SQLiteStatement.h"

namespace storage_impl {

PreparedStatementCache::PreparedStatementCache(SQLiteDatabase* database)
    : m_database(database)
    , m_transactionAutomator(std::make_unique<TransactionAutomator>(database))
{
}

PreparedStatementCache::~PreparedStatementCache()
{
    m_transactionAutomator.reset();
    qDeleteAll(m_statements);
}

SQLiteStatement* PreparedStatementCache::statement(const QString& sql)
{
    // Every reading text starts with "SELECT "; anything else writes.
    if (!sql.startsWith(QLatin1String("SELECT ")))
        m_transactionAutomator->begin();
    // operator[] inserts a null slot for a new text, and the reference lets the new statement be
    // stored in place.
    SQLiteStatement*& cached = m_statements[sql];
    if (cached == nullptr) {
        try {
            cached = new SQLiteStatement(sql, *m_database);
        } catch (...) {
            // Dropping the null slot lets a later call try preparing the same text again.
            m_statements.remove(sql);
            throw;
        }
    }
    return cached;
}

} // namespace storage_impl
