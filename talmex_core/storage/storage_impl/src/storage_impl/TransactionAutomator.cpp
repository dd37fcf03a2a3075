#include "storage_impl/TransactionAutomator.h"

#include "storage_impl/SqliteConnection.h"

#include "SQLiteDatabase.h"
#include "misc/DataLayerException.h"

#include <QDebug>
#include <QTimer>

#include <sqlite3.h>

namespace storage_impl {

TransactionAutomator::TransactionAutomator(SQLiteDatabase* database)
    : m_database(database)
    , m_connection(sqliteConnectionOf(*database))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &TransactionAutomator::commit);
}

TransactionAutomator::~TransactionAutomator()
{
    m_timer->stop();
    try {
        commitOpenTransaction();
    } catch (const DataLayerException& e) {
        qCritical() << e.toString();
    }
}

void TransactionAutomator::begin()
{
    if (m_timer->isActive())
        return;
    m_timer->start();
    // A transaction that a failed COMMIT left open is carried on and
    // committed with this pass instead of being begun again.
    if (isTransactionOpen())
        return;
    m_database->exec(QStringLiteral("BEGIN TRANSACTION"));
}

bool TransactionAutomator::isTransactionOpen() const
{
    return sqlite3_get_autocommit(m_connection) == 0;
}

bool TransactionAutomator::hasUncommittedWrites() const
{
    return m_timer->isActive() && isTransactionOpen();
}

void TransactionAutomator::commit()
{
    // Called early (before the timer), the commit is not due any more.
    m_timer->stop();
    try {
        commitOpenTransaction();
    } catch (const DataLayerException&) {
        Q_EMIT commitFailed();
        throw;
    }
    // Also after a failed BEGIN: the writes went out in autocommit mode.
    Q_EMIT committed();
}

void TransactionAutomator::commitOpenTransaction()
{
    // After a failed BEGIN there is nothing to commit, and a COMMIT outside a
    // transaction would only fail.
    if (!isTransactionOpen())
        return;
    m_database->exec(QStringLiteral("COMMIT"));
}

} // namespace storage_impl
