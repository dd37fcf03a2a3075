#pragma once

#include "SQLiteStatementWrapper.h"

#include <QByteArray>
#include <QString>

#include <tuple>
#include <type_traits>

// The one shape of every table's rows: a table lists its columns, in the
// order of its CREATE text, as a tuple type of the values bound and read
// (qint64, int, bool, QString or QByteArray). Writing binds the tuple in
// order; reading takes the columns of a "SELECT *" row in order.
namespace storage_impl {

template <typename T>
T nextColumn(SQLiteStatementWrapper& row)
{
    if constexpr (std::is_same_v<T, qint64>)
        return row.nextColumnInt64();
    else if constexpr (std::is_same_v<T, int>)
        return row.nextColumnInt();
    else if constexpr (std::is_same_v<T, bool>)
        return row.nextColumnBool();
    else if constexpr (std::is_same_v<T, QString>)
        return row.nextColumnString();
    else if constexpr (std::is_same_v<T, QByteArray>)
        return row.nextColumnByteArray();
    else
        static_assert(sizeof(T) == 0, "no such column type");
}

template <typename... Args>
void bindAll(SQLiteStatementWrapper& statement, const Args&... args)
{
    (statement.bind(args), ...);
}

namespace detail {
template <typename... Ts>
std::tuple<Ts...> readRow(SQLiteStatementWrapper& row, std::type_identity<std::tuple<Ts...>>)
{
    // A braced list evaluates left to right: the columns are read in order.
    return std::tuple<Ts...>{nextColumn<Ts>(row)...};
}
} // namespace detail

// The current row's columns, one after the other.
template <typename Columns>
Columns readRow(SQLiteStatementWrapper& row)
{
    return detail::readRow(row, std::type_identity<Columns>());
}

// Every column in order: the shape of "INSERT ... VALUES (?, ...)".
template <typename Columns>
void bindRow(SQLiteStatementWrapper& statement, const Columns& columns)
{
    std::apply([&](const auto&... values) { bindAll(statement, values...); }, columns);
}

// The columns after the first, then the first (the key): the shape of
// "UPDATE ... SET <other columns> WHERE <key> = ?".
template <typename Columns>
void bindRowKeyLast(SQLiteStatementWrapper& statement, const Columns& columns)
{
    std::apply(
        [&](const auto& key, const auto&... others) {
            bindAll(statement, others...);
            statement.bind(key);
        },
        columns);
}

// A table's row type R has `using Columns = std::tuple<...>`,
// `static Columns toColumns(const Entity&)` and
// `static Entity fromColumns(const Columns&)`; a row type whose columns are
// read in other types than they are bound (a BLOB read as text) names them
// in `using ReadColumns`, which fromColumns then takes.
template <typename R>
auto readEntity(SQLiteStatementWrapper& row)
{
    if constexpr (requires { typename R::ReadColumns; })
        return R::fromColumns(readRow<typename R::ReadColumns>(row));
    else
        return R::fromColumns(readRow<typename R::Columns>(row));
}

} // namespace storage_impl
