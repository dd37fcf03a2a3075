/*
 * Owns one SQLite connection, opened read-write (and created if absent) in the constructor and
 * closed in the destructor, and turns every failed call into a thrown DataLayerException. exec
 * runs SQL text directly, while prepareStmt compiles it into a handle that the caller must
 * finalize. Both pass a failed result code to the optional observer before throwing.
 */
#include "SQLiteDatabase.h"

#include "SQLiteFailure.h"
#include "SQLiteResultCode.h"

#include <QDebug>

#include <sqlite3.h>

#include <utility>

using sqlite_wrapper_impl::throwFailure;

SQLiteDatabase::SQLiteDatabase(const QString& filePath)
    : m_filePath(filePath)
{
    // FULLMUTEX lets several threads share the connection, with SQLite serializing their calls;
    // EXRESCODE makes calls return extended result codes, which the observer then receives.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX
                      | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_EXRESCODE;
    const SQLiteResultCode openResult(
        sqlite3_open_v2(m_filePath.toUtf8().constData(), &m_sqliteConnection, flags, nullptr));
    if (openResult.isError()) {
        // SQLite may hand back a connection even when the open fails; it must
        // still be closed, or it leaks.
        sqlite3_close_v2(m_sqliteConnection);
        m_sqliteConnection = nullptr;
        // The location reads "SQLiteDatabase::SQLiteDatabase:35", and appending the path names
        // which file failed to open.
        throwFailure("SQLiteDatabase::SQLiteDatabase", 35, openResult.errorText() + QLatin1String("; ") + m_filePath);
    }
    if (m_sqliteConnection == nullptr) {
        throwFailure("SQLiteDatabase::SQLiteDatabase", 40, QLatin1String("m_sqliteConnection == nullptr; ") + m_filePath);
    }
    // Without a timeout, a lock held by another connection would fail a statement at once.
    const SQLiteResultCode busyResult(sqlite3_busy_timeout(m_sqliteConnection, kBusyTimeoutMillis));
    if (busyResult.isError()) {
        sqlite3_close_v2(m_sqliteConnection);
        m_sqliteConnection = nullptr;
        throwFailure("SQLiteDatabase::SQLiteDatabase", 49, busyResult.errorText());
    }
}

SQLiteDatabase::~SQLiteDatabase()
{
    // sqlite3_close fails with SQLITE_BUSY while prepared statements remain unfinalized.
    const SQLiteResultCode result(sqlite3_close(m_sqliteConnection));
    if (result.isError()) {
        qCritical() << result.errorText();
        // Statements are still alive: let SQLite free the connection once the
        // last of them is finalized, instead of leaking it.
        sqlite3_close_v2(m_sqliteConnection);
    }
}

void SQLiteDatabase::exec(const QString& sql)
{
    const SQLiteResultCode result(
        sqlite3_exec(m_sqliteConnection, sql.toUtf8().constData(), nullptr, nullptr, nullptr));
    if (result.isError()) {
        notifyFailure(result.code());
        throwFailure("SQLiteDatabase::exec", 74, result.errorText() + QLatin1String("; ") + sql);
    }
}

sqlite3_stmt* SQLiteDatabase::prepareStmt(const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* sqlStatement = nullptr;
    const SQLiteResultCode result(sqlite3_prepare_v3(m_sqliteConnection, utf8.constData(), int(utf8.size()),
                                                     SQLITE_PREPARE_PERSISTENT, &sqlStatement, nullptr));
    if (result.isError()) {
        notifyFailure(result.code());
        throwFailure("SQLiteDatabase::prepareStmt", 98, result.errorText() + QLatin1String("; ") + sql);
    }
    // SQLite reports success without a handle when the text holds no statement, such as an empty
    // string or one holding only a comment.
    if (sqlStatement == nullptr) {
        throwFailure("SQLiteDatabase::prepareStmt", 102, QLatin1String("sqlStatement == nullptr; ") + sql);
    }
    return sqlStatement;
}

void SQLiteDatabase::setFailureObserver(std::function<void(int resultCode)> observer)
{
    m_failureObserver = std::move(observer);
}

void SQLiteDatabase::notifyFailure(int resultCode) const
{
    // Checked because calling an empty std::function throws std::bad_function_call.
    if (m_failureObserver)
        m_failureObserver(resultCode);
}
