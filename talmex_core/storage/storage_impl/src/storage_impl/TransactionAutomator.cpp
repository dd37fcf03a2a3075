#include "storage_impl/TransactionAutomator.h"

#include "storage_impl/SqliteConnection.h"

#include "SQLiteDatabase.h"
#include "misc/DataLayerException.h"

#include <QDebug>
#include <QTimer>

#include <sqlite3.h>

namespace storage_impl {

namespace {

// Failures after which the pass's writes cannot be trusted to commit whole:
// SQLite may have rolled the transaction back (it says so only for some of
// them), or another process keeps the database locked.
bool failsThePass(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_INTERRUPT:
    case SQLITE_READONLY:
        return true;
    default:
        return false;
    }
}

bool isLockWait(int resultCode)
{
    return (resultCode & 0xff) == SQLITE_BUSY || (resultCode & 0xff) == SQLITE_LOCKED;
}

} // namespace

TransactionAutomator::TransactionAutomator(SQLiteDatabase* database)
    : m_database(database)
    , m_connection(sqliteConnectionOf(*database))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &TransactionAutomator::commit);
    m_database->setFailureObserver([this](int resultCode) { onStatementFailed(resultCode); });
}

TransactionAutomator::~TransactionAutomator()
{
    m_database->setFailureObserver({});
    m_timer->stop();
    if (m_isPassFailed) {
        rollBackOpenTransaction();
        return;
    }
    try {
        commitOpenTransaction();
    } catch (const DataLayerException& e) {
        qCritical() << e.toString();
    }
}

void TransactionAutomator::begin()
{
    if (m_timer->isActive()) {
        // The rest of a failed pass writes into a transaction of its own,
        // which the end of the pass rolls back with everything else: never
        // in autocommit mode, and without failing writes that code in
        // destructors or cleanups cannot take.
        if (m_isPassFailed && !isTransactionOpen())
            m_database->exec(QStringLiteral("BEGIN TRANSACTION"));
        return;
    }
    m_timer->start();
    m_isTransactionBegun = false;
    // A transaction opened behind the automator's back is carried on and
    // committed with this pass instead of being begun again.
    if (isTransactionOpen()) {
        m_isTransactionBegun = true;
        return;
    }
    try {
        m_database->exec(QStringLiteral("BEGIN TRANSACTION"));
    } catch (const DataLayerException&) {
        // Writes must never go out one by one in autocommit mode.
        failPass();
        throw;
    }
    m_isTransactionBegun = true;
}

bool TransactionAutomator::isTransactionOpen() const
{
    return sqlite3_get_autocommit(m_connection) == 0;
}

bool TransactionAutomator::hasUncommittedWrites() const
{
    return m_timer->isActive() && isPassWithUncommittedWrites();
}

bool TransactionAutomator::isPassWithUncommittedWrites() const
{
    // A pass that failed only because another process's lock refused its
    // statements, and that never took the write lock, wrote nothing: what it
    // tells clients (answers to pings, the errors of its refused writes)
    // reports no write that its end could drop.
    if (m_isPassFailed && m_isPassFailedOnLock && sqlite3_txn_state(m_connection, nullptr) != SQLITE_TXN_WRITE)
        return false;
    return m_isPassFailed || isTransactionOpen();
}

void TransactionAutomator::onStatementFailed(int resultCode)
{
    if (isLockWait(resultCode)) {
        m_hasLockWaitRunOut = true;
        if (!m_isLockLasting) {
            qCritical().noquote() << QStringLiteral("The database is locked by another process: a statement gave up "
                                                    "waiting after %1 ms; until a write goes through again, "
                                                    "statements wait at most %2 ms for it.")
                                         .arg(SQLiteDatabase::kBusyTimeoutMillis)
                                         .arg(SQLiteDatabase::kLockedBusyTimeoutMillis);
        }
        // A lock that outlasted the full wait is likely to outlast the next
        // ones too: passes that met it back to back would freeze the thread
        // (and every client it serves) for as long as the lock lasts.
        m_isLockLasting = true;
        // A failed pass keeps not waiting at all (see failPass).
        if (!m_isPassFailed)
            sqlite3_busy_timeout(m_connection, SQLiteDatabase::kLockedBusyTimeoutMillis);
    }
    if (!m_timer->isActive() || m_isPassFailed)
        return;
    // A transaction that SQLite rolled back on its own is gone whatever the
    // code; later writes would otherwise run in autocommit mode.
    if (failsThePass(resultCode) || (m_isTransactionBegun && !isTransactionOpen())) {
        failPass();
        m_isPassFailedOnLock = isLockWait(resultCode) && isTransactionOpen();
    }
}

void TransactionAutomator::failPass()
{
    m_isPassFailed = true;
    qCritical() << "A database statement failed: the writes of this pass are rolled back and dropped.";
    // The rest of the pass does not wait for the lock again.
    sqlite3_busy_timeout(m_connection, 0);
}

void TransactionAutomator::commit()
{
    // Only a pass failed on another process's lock can have written nothing;
    // taken before the end of the pass changes it (the timer has already
    // stopped when it called this), as the commit may come before the
    // messages of the pass were judged.
    const bool isWithoutWrites = m_isPassFailed && m_isPassFailedOnLock && !isPassWithUncommittedWrites();
    // Called early (before the timer), the commit is not due any more.
    m_timer->stop();
    if (m_isPassFailed || (m_isTransactionBegun && !isTransactionOpen())) {
        m_isPassFailed = false;
        m_isPassFailedOnLock = false;
        m_isTransactionBegun = false;
        rollBackOpenTransaction();
        restoreBusyTimeout();
        m_isCommitFailureWithoutWrites = isWithoutWrites;
        Q_EMIT commitFailed();
        m_isCommitFailureWithoutWrites = false;
        return;
    }
    m_isTransactionBegun = false;
    const bool hasWritten = isTransactionOpen() && sqlite3_txn_state(m_connection, nullptr) == SQLITE_TXN_WRITE;
    try {
        commitOpenTransaction();
    } catch (const DataLayerException&) {
        // The next pass starts afresh, and the pass's writes are all gone,
        // as commitFailed tells.
        rollBackOpenTransaction();
        Q_EMIT commitFailed();
        throw;
    }
    if (hasWritten && m_isLockLasting) {
        // Writes go through: the lock is gone, and a later one gets the full
        // wait again.
        m_isLockLasting = false;
        restoreBusyTimeout();
        qInfo() << "The database is no longer locked by another process: writes are committed again.";
    }
    Q_EMIT committed();
}

void TransactionAutomator::restoreBusyTimeout()
{
    sqlite3_busy_timeout(m_connection, m_isLockLasting ? SQLiteDatabase::kLockedBusyTimeoutMillis
                                                       : SQLiteDatabase::kBusyTimeoutMillis);
}

void TransactionAutomator::rollBackOpenTransaction()
{
    if (!isTransactionOpen())
        return;
    // Not through the wrapper: a failed ROLLBACK is not a failure of a pass.
    const int resultCode = sqlite3_exec(m_connection, "ROLLBACK", nullptr, nullptr, nullptr);
    if (resultCode != SQLITE_OK)
        qCritical() << "ROLLBACK failed:" << sqlite3_errstr(resultCode);
}

void TransactionAutomator::commitOpenTransaction()
{
    // Nothing to commit when no transaction is open, and a COMMIT outside a
    // transaction would only fail.
    if (!isTransactionOpen())
        return;
    m_database->exec(QStringLiteral("COMMIT"));
}

} // namespace storage_impl
