#pragma once

#include <QHash>
#include <QString>

#include <memory>

class SQLiteDatabase;
class SQLiteStatement;

namespace storage_impl {

class TransactionAutomator;

// One prepared statement per constant SQL text, kept for the storage's life.
// Handing out a writing statement opens the pass's implicit transaction.
class PreparedStatementCache {
public:
    explicit PreparedStatementCache(SQLiteDatabase* database);
    // Commits the open transaction first, then finalizes the statements.
    ~PreparedStatementCache();
    PreparedStatementCache(const PreparedStatementCache&) = delete;
    PreparedStatementCache& operator=(const PreparedStatementCache&) = delete;

    SQLiteStatement* statement(const QString& sql);

    SQLiteDatabase* database() const { return m_database; }
    TransactionAutomator* transactionAutomator() const { return m_transactionAutomator.get(); }

private:
    SQLiteDatabase* m_database;
    QHash<QString, SQLiteStatement*> m_statements;
    std::unique_ptr<TransactionAutomator> m_transactionAutomator;
};

} // namespace storage_impl
