#pragma once

#include <QtGlobal>

class QByteArray;
class QString;
class SQLiteDatabase;
struct sqlite3_stmt;

// One prepared statement, finalized by the destructor. The database must
// outlive it. Failures throw DataLayerException.
class SQLiteStatement {
public:
    SQLiteStatement(const QString& sql, SQLiteDatabase& database);
    ~SQLiteStatement();
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    // Parameter numbers count from 1; values are copied by SQLite at once.
    void bind(int index, const QByteArray& value);
    void bind(int index, const QString& value);
    void bind(int index, int value);
    void bind(int index, qint64 value);
    void bind(int index, bool value);

    // One step that must finish the statement.
    void exec();
    // One step; true when it produced a row.
    bool nextRow();
    // Ready for another execution; bound values stay.
    void reset();
    // Like reset(), but a failure (SQLite repeats the last step's error) is
    // logged instead of thrown. For destructors.
    void resetNoThrow();

    // Column numbers count from 0; read from the current row.
    void column(int index, int& out) const;
    void column(int index, qint64& out) const;
    void column(int index, bool& out) const;
    void column(int index, QByteArray& out) const;
    void column(int index, QString& out) const;

private:
    sqlite3_stmt* m_sqlStatement;
    const SQLiteDatabase* m_database;
};
