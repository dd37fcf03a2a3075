#pragma once

#include <QString>

#include <functional>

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

    // Told the result code of every failed exec and statement step, before
    // the failure is thrown: how the owner learns that SQLite rolled a
    // transaction back or gave up waiting for another process's lock.
    void setFailureObserver(std::function<void(int resultCode)> observer);
    void notifyFailure(int resultCode) const;

    // How long a statement waits for a lock that another connection holds
    // before it fails with SQLITE_BUSY: bounded, so a database that another
    // process keeps locked fails the work instead of freezing the thread.
    static constexpr int kBusyTimeoutMillis = 3000;
    // How long a statement waits for that lock once a wait has run out and
    // until a write goes through again: the lock is known to last, and the
    // thread, which serves everything else meanwhile, only looks whether it
    // is gone.
    static constexpr int kLockedBusyTimeoutMillis = 100;

private:
    QString m_filePath;
    sqlite3* m_sqliteConnection = nullptr;
    std::function<void(int resultCode)> m_failureObserver;
};
