/*
 * Wraps one statement prepared on an SQLiteDatabase and finalized in the destructor, so the
 * statement must be destroyed before that database. Callers bind parameters, then either exec a
 * statement meant to finish in one step or loop nextRow, reading each row through column. They
 * reset the statement before running it again. Only step failures also reach the database's
 * observer.
 */
#include "SQLiteStatement.h"

#include "SQLiteDatabase.h"
#include "SQLiteFailure.h"
#include "SQLiteResultCode.h"

#include <QByteArray>
#include <QDebug>
#include <QString>

#include <sqlite3.h>

using sqlite_wrapper_impl::throwFailure;

namespace {

void checkBind(int resultCode, int locationNumber)
{
    const SQLiteResultCode result(resultCode);
    if (result.isError()) {
        throwFailure("SQLiteStatement::bind", locationNumber, result.errorText());
    }
}

// The column's bytes (text or blob); null when it has none.
QByteArray columnBytes(sqlite3_stmt* statement, int index)
{
    // The blob pointer is fetched before the size, the order SQLite needs for the size to describe
    // that pointer's bytes. NULL and zero-length values both come back as a null array.
    const void* data = sqlite3_column_blob(statement, index);
    const int size = sqlite3_column_bytes(statement, index);
    if (size <= 0 || data == nullptr) {
        return QByteArray();
    }
    return QByteArray(static_cast<const char*>(data), size);
}

} // namespace

SQLiteStatement::SQLiteStatement(const QString& sql, SQLiteDatabase& database)
    : m_sqlStatement(database.prepareStmt(sql))
    , m_database(&database)
{
}

SQLiteStatement::~SQLiteStatement()
{
    const SQLiteResultCode result(sqlite3_finalize(m_sqlStatement));
    if (result.isError()) {
        qCritical() << result.errorText();
    }
}

void SQLiteStatement::bind(int index, bool value)
{
    checkBind(sqlite3_bind_int(m_sqlStatement, index, value ? 1 : 0), 64);
}

void SQLiteStatement::bind(int index, int value)
{
    checkBind(sqlite3_bind_int(m_sqlStatement, index, value), 72);
}

void SQLiteStatement::bind(int index, qint64 value)
{
    checkBind(sqlite3_bind_int64(m_sqlStatement, index, value), 80);
}

void SQLiteStatement::bind(int index, const QString& value)
{
    // A non-null pointer even for an empty string, so an empty text is bound
    // and never SQL NULL.
    const QByteArray utf8 = value.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed when this method
    // returns.
    checkBind(sqlite3_bind_text(m_sqlStatement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT), 98);
}

void SQLiteStatement::bind(int index, const QByteArray& value)
{
    // sqlite3_bind_blob binds NULL for a null pointer; bind a zero-length blob
    // instead for an empty or null array.
    if (value.isEmpty()) {
        checkBind(sqlite3_bind_zeroblob(m_sqlStatement, index, 0), 114);
        return;
    }
    checkBind(sqlite3_bind_blob(m_sqlStatement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT), 114);
}

void SQLiteStatement::exec()
{
    const int code = sqlite3_step(m_sqlStatement);
    // exec expects the statement to finish in one step. A returned row also throws, but it is not
    // passed to the observer, because SQLITE_ROW is not a failure code.
    if (code != SQLITE_DONE) {
        if (code != SQLITE_ROW)
            m_database->notifyFailure(code);
        throwFailure("SQLiteStatement::exec", 37, SQLiteResultCode(code).errorText());
    }
}

bool SQLiteStatement::nextRow()
{
    const SQLiteResultCode result(sqlite3_step(m_sqlStatement));
    if (result.isError()) {
        m_database->notifyFailure(result.code());
        throwFailure("SQLiteStatement::nextRow", 44, result.errorText());
    }
    // ROW and DONE are both success codes, so false here means the rows are exhausted.
    return result.code() == SQLITE_ROW;
}

void SQLiteStatement::reset()
{
    // Besides rewinding, sqlite3_reset returns the error of a failed last step, so a reset after
    // such a failure throws again.
    const SQLiteResultCode result(sqlite3_reset(m_sqlStatement));
    if (result.isError()) {
        throwFailure("SQLiteStatement::reset", 57, result.errorText());
    }
}

void SQLiteStatement::resetNoThrow()
{
    const SQLiteResultCode result(sqlite3_reset(m_sqlStatement));
    if (result.isError()) {
        qCritical() << result.errorText();
    }
}

void SQLiteStatement::column(int index, int& out) const
{
    // SQLite converts the stored value, so a NULL column reads as 0.
    out = sqlite3_column_int(m_sqlStatement, index);
}

void SQLiteStatement::column(int index, qint64& out) const
{
    out = sqlite3_column_int64(m_sqlStatement, index);
}

void SQLiteStatement::column(int index, bool& out) const
{
    // Any non-zero value counts as true; for example, 2 reads as true.
    out = sqlite3_column_int(m_sqlStatement, index) != 0;
}

void SQLiteStatement::column(int index, QByteArray& out) const
{
    out = columnBytes(m_sqlStatement, index);
}

void SQLiteStatement::column(int index, QString& out) const
{
    // Decoded from SQLite's own buffer: a long text is not copied first.
    const void* data = sqlite3_column_blob(m_sqlStatement, index);
    const int size = sqlite3_column_bytes(m_sqlStatement, index);
    // NULL and empty text both yield a null QString, so the two cannot be told apart here.
    out = size <= 0 || data == nullptr ? QString() : QString::fromUtf8(static_cast<const char*>(data), size);
}
