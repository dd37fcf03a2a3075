#pragma once

#include <QString>

struct sqlite3;
struct sqlite3_stmt;

// One open SQLite connection. Every failure throws DataLayerException; the
// destructor only logs. Statements prepared on it must be destroyed first.
class SQLiteDatabase {
public:
    explicit SQLiteDatabase(const QString& filePath);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // Runs every statement of the text, discarding any rows.
    void exec(const QString& sql);
    // Compiles the first statement of the text; the caller owns the handle.
    sqlite3_stmt* prepareStmt(const QString& sql);

private:
    QString m_filePath;
    sqlite3* m_sqliteConnection = nullptr;
};
