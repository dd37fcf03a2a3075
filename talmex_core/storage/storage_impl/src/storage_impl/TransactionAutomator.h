#pragma once

#include <QObject>

class QTimer;
class SQLiteDatabase;
struct sqlite3;

namespace storage_impl {

// Makes every write of one event-loop pass one transaction: the first write
// begins it and a zero-delay timer commits it on the next pass. An active
// timer means the pass's outcome (commit or failure) is due.
//
// A statement that fails so that the pass's writes cannot all be committed
// (SQLite rolled the transaction back: a full disk, an I/O error; or the
// wait for another process's lock ran out) fails the whole pass: the rest of
// the pass writes into a transaction that is never committed (no write runs
// in autocommit mode), and instead of the commit everything is rolled back
// and commitFailed is emitted. The next pass
// begins a transaction of its own. A statement refused on its own (a
// constraint) fails only itself. Once a wait for another process's lock has
// run out, statements wait only kLockedBusyTimeoutMillis for it until a
// write is committed again, so that a lasting lock fails each pass at once
// instead of holding the thread for the full wait pass after pass.
class TransactionAutomator : public QObject {
    Q_OBJECT
public:
    explicit TransactionAutomator(SQLiteDatabase* database);
    // Commits what is still open (rolls back a failed pass); a failure is
    // logged, never thrown.
    ~TransactionAutomator() override;

    // Throws DataLayerException when BEGIN fails (the pass fails with it).
    void begin();
    // Whether SQLite has a transaction open on the connection.
    bool isTransactionOpen() const;
    // Whether writes of this pass wait for their outcome: the commit, or the
    // failure that drops them. Not for a pass that failed on another
    // process's lock without ever holding the write lock: it wrote nothing.
    bool hasUncommittedWrites() const;
    // While commitFailed is emitted: whether hasUncommittedWrites() was false
    // at the end of the failed pass, so that what the pass told clients
    // reports no write that the failure drops.
    bool isCommitFailureWithoutWrites() const { return m_isCommitFailureWithoutWrites; }
    // Whether a statement ever gave up waiting for another process's lock.
    bool hasLockWaitRunOut() const { return m_hasLockWaitRunOut; }
    // Whether the last lock wait that ran out has not been followed by a
    // committed write yet: statements then wait only briefly for the lock.
    bool isLockLasting() const { return m_isLockLasting; }

public Q_SLOTS:
    // Throws DataLayerException when COMMIT fails, after commitFailed; a pass
    // that failed earlier ends in commitFailed without throwing.
    void commit();

Q_SIGNALS:
    // The outcome of each commit that a write made due.
    void committed();
    void commitFailed();

private:
    // hasUncommittedWrites() for a pass that is due.
    bool isPassWithUncommittedWrites() const;
    void onStatementFailed(int resultCode);
    void failPass();
    void rollBackOpenTransaction();
    void commitOpenTransaction();
    // The wait of the next statement for another process's lock: the full
    // one, or the brief one while a lock is known to last.
    void restoreBusyTimeout();

    SQLiteDatabase* m_database;
    sqlite3* m_connection;
    QTimer* m_timer;
    bool m_isTransactionBegun = false;
    bool m_isPassFailed = false;
    bool m_hasLockWaitRunOut = false;
    bool m_isLockLasting = false;
    // The pass failed because a lock refused a statement, SQLite's
    // transaction still open.
    bool m_isPassFailedOnLock = false;
    bool m_isCommitFailureWithoutWrites = false;
};

} // namespace storage_impl
