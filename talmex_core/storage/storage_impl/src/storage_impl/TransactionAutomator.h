#pragma once

#include <QObject>

class QTimer;
class SQLiteDatabase;
struct sqlite3;

namespace storage_impl {

// Makes every write of one event-loop pass one transaction: the first write
// begins it and a zero-delay timer commits it on the next pass. An active
// timer means a commit is due.
class TransactionAutomator : public QObject {
    Q_OBJECT
public:
    explicit TransactionAutomator(SQLiteDatabase* database);
    // Commits what is still open; a failure is logged, never thrown.
    ~TransactionAutomator() override;

    void begin();
    // Whether SQLite has a transaction open on the connection.
    bool isTransactionOpen() const;
    // Whether writes are in an open transaction whose commit is due.
    bool hasUncommittedWrites() const;

public Q_SLOTS:
    // Throws DataLayerException when COMMIT fails, after commitFailed.
    void commit();

Q_SIGNALS:
    // The outcome of each commit that a write made due.
    void committed();
    void commitFailed();

private:
    void commitOpenTransaction();

    SQLiteDatabase* m_database;
    sqlite3* m_connection;
    QTimer* m_timer;
};

} // namespace storage_impl
