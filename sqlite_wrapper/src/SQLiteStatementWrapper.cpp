/*
 * Gives a statement a cursor so callers name no indexes: each bind fills the next parameter, and
 * each column read takes the next column of the current row. The wrapper either prepares its own
 * statement and deletes it at the end, or borrows one and only resets it at the end. A reset
 * leaves bound values in place for the statement's owner.
 */
#include "SQLiteStatementWrapper.h"

#include "SQLiteStatement.h"

#include <QByteArray>
#include <QString>

SQLiteStatementWrapper::SQLiteStatementWrapper(const QString& sql, SQLiteDatabase& database)
    : m_statement(new SQLiteStatement(sql, database))
    , m_borrowed(false)
{
}

SQLiteStatementWrapper::SQLiteStatementWrapper(SQLiteStatement* statement)
    : m_statement(statement)
    , m_borrowed(true)
{
}

SQLiteStatementWrapper::~SQLiteStatementWrapper()
{
    if (m_borrowed) {
        // Often runs while a step's exception unwinds: SQLite's reset then
        // repeats that error, which must not leave a destructor.
        m_statement->resetNoThrow();
    } else {
        // Deleting an owned statement finalizes it.
        delete m_statement;
    }
}

// Parameters count from 1, so the first call fills parameter 1 and the second fills parameter 2.
// The counter never goes back, so a wrapper binds each parameter once.
template <typename T> void SQLiteStatementWrapper::bindNext(const T& value)
{
    m_statement->bind(m_bindIndex, value);
    ++m_bindIndex;
}

template <typename T> T SQLiteStatementWrapper::nextColumn()
{
    T value{};
    m_statement->column(m_columnIndex, value);
    ++m_columnIndex;
    return value;
}

void SQLiteStatementWrapper::bind(const QByteArray& value) { bindNext(value); }
void SQLiteStatementWrapper::bind(const QString& value) { bindNext(value); }
void SQLiteStatementWrapper::bind(int value) { bindNext(value); }
void SQLiteStatementWrapper::bind(qint64 value) { bindNext(value); }
void SQLiteStatementWrapper::bind(bool value) { bindNext(value); }

void SQLiteStatementWrapper::exec()
{
    m_statement->exec();
}

bool SQLiteStatementWrapper::nextRow()
{
    // Each new row is read from column 0 again.
    m_columnIndex = 0;
    return m_statement->nextRow();
}

int SQLiteStatementWrapper::nextColumnInt() { return nextColumn<int>(); }
qint64 SQLiteStatementWrapper::nextColumnInt64() { return nextColumn<qint64>(); }
bool SQLiteStatementWrapper::nextColumnBool() { return nextColumn<bool>(); }
QString SQLiteStatementWrapper::nextColumnString() { return nextColumn<QString>(); }
QByteArray SQLiteStatementWrapper::nextColumnByteArray() { return nextColumn<QByteArray>(); }
