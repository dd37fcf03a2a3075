#pragma once

#include "storage_impl/EntityType.h"
#include "storage_impl/SqlRows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>

class SQLiteDatabase;
class SQLiteStatement;

namespace storage_impl {

class IdCounterDaoImpl;
class PreparedStatementCache;

// What every data-access object shares: the database, the statement cache
// (with the pass's implicit transaction) and the id counter. The query
// helpers run a constant text through the cache, bind the arguments in the
// order of the question marks and hand each row to the caller.
class DaoContext {
public:
    DaoContext(PreparedStatementCache* statementCache, IdCounterDaoImpl* idCounter);

    SQLiteDatabase& database() const;
    // Runs the text once, outside the statement cache; joins the open
    // transaction if there is one. For schema texts.
    void exec(const QString& sql);
    SQLiteStatement* statement(const QString& sql);
    // One index "IDX_<table>_<column>" per column.
    void createIndexes(const QString& tableName, const QStringList& columnNames);
    qint64 nextId(EntityType entityType);

    // A writing statement (INSERT, UPDATE, DELETE).
    template <typename... Args>
    void write(const QString& sql, const Args&... args)
    {
        SQLiteStatementWrapper statement(this->statement(sql));
        bindAll(statement, args...);
        statement.exec();
    }

    // A writing statement bound with a whole row, in column order.
    template <typename Columns>
    void writeRow(const QString& sql, const Columns& columns)
    {
        SQLiteStatementWrapper statement(this->statement(sql));
        bindRow(statement, columns);
        statement.exec();
    }

    // An UPDATE bound with every column but the key, then the key.
    template <typename Columns>
    void writeRowKeyLast(const QString& sql, const Columns& columns)
    {
        SQLiteStatementWrapper statement(this->statement(sql));
        bindRowKeyLast(statement, columns);
        statement.exec();
    }

    // An onRow that returns bool stops the reading with false: the rows
    // after it are never stepped to.
    template <typename OnRow, typename... Args>
    void forEachRow(const QString& sql, OnRow&& onRow, const Args&... args)
    {
        SQLiteStatementWrapper statement(this->statement(sql));
        bindAll(statement, args...);
        while (statement.nextRow()) {
            if constexpr (std::is_same_v<decltype(onRow(statement)), bool>) {
                if (!onRow(statement))
                    return;
            } else {
                onRow(statement);
            }
        }
    }

    // A SELECT text built at run time (id lists): prepared for this call only.
    template <typename OnRow>
    void forEachRowOfBuiltText(const QString& sql, OnRow&& onRow)
    {
        SQLiteStatementWrapper statement(sql, database());
        while (statement.nextRow())
            onRow(statement);
    }

    // The first row read by read(row), or nothing when there is no row.
    template <typename Read, typename... Args>
    auto firstRow(const QString& sql, Read&& read, const Args&... args)
        -> std::optional<decltype(read(std::declval<SQLiteStatementWrapper&>()))>
    {
        SQLiteStatementWrapper statement(this->statement(sql));
        bindAll(statement, args...);
        if (!statement.nextRow())
            return std::nullopt;
        return read(statement);
    }

    // The entity of the first "SELECT *" row of table row type R, or the
    // null entity.
    template <typename R, typename... Args>
    auto selectEntity(const QString& sql, const Args&... args)
    {
        using Entity = decltype(readEntity<R>(std::declval<SQLiteStatementWrapper&>()));
        return firstRow(sql, [](SQLiteStatementWrapper& row) { return readEntity<R>(row); }, args...)
            .value_or(Entity());
    }

    // The entities of every "SELECT *" row, in row order.
    template <typename R, typename... Args>
    auto selectEntities(const QString& sql, const Args&... args)
    {
        QList<decltype(readEntity<R>(std::declval<SQLiteStatementWrapper&>()))> entities;
        forEachRow(sql, [&](SQLiteStatementWrapper& row) { entities.append(readEntity<R>(row)); }, args...);
        return entities;
    }

    // The same for a SELECT text built at run time.
    template <typename R>
    auto selectEntitiesOfBuiltText(const QString& sql)
    {
        QList<decltype(readEntity<R>(std::declval<SQLiteStatementWrapper&>()))> entities;
        forEachRowOfBuiltText(sql, [&](SQLiteStatementWrapper& row) { entities.append(readEntity<R>(row)); });
        return entities;
    }

    // The first column of the first row as a 64-bit integer, or the fallback.
    template <typename... Args>
    qint64 selectInt64(const QString& sql, qint64 fallback, const Args&... args)
    {
        return firstRow(sql, [](SQLiteStatementWrapper& row) { return row.nextColumnInt64(); }, args...)
            .value_or(fallback);
    }

private:
    PreparedStatementCache* m_statementCache;
    IdCounterDaoImpl* m_idCounter;
};

} // namespace storage_impl
