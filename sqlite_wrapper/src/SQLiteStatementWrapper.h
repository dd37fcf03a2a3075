#pragma once

#include <QtGlobal>

class QByteArray;
class QString;
class SQLiteDatabase;
class SQLiteStatement;

// Cursor over one execution of a statement: binds parameters in order and
// reads the columns of each row in order. Lives on the stack.
class SQLiteStatementWrapper {
public:
    // Prepares and owns a new statement.
    SQLiteStatementWrapper(const QString& sql, SQLiteDatabase& database);
    // Borrows a statement (typically from a cache); it is reset at the end.
    explicit SQLiteStatementWrapper(SQLiteStatement* statement);
    ~SQLiteStatementWrapper();
    SQLiteStatementWrapper(const SQLiteStatementWrapper&) = delete;
    SQLiteStatementWrapper& operator=(const SQLiteStatementWrapper&) = delete;

    void bind(const QByteArray& value);
    void bind(const QString& value);
    void bind(int value);
    void bind(qint64 value);
    void bind(bool value);

    void exec();
    bool nextRow();

    int nextColumnInt();
    qint64 nextColumnInt64();
    bool nextColumnBool();
    QString nextColumnString();
    QByteArray nextColumnByteArray();

private:
    template <typename T> void bindNext(const T& value);
    template <typename T> T nextColumn();

    SQLiteStatement* m_statement;
    qint32 m_bindIndex = 1;
    qint32 m_columnIndex = 0;
    bool m_borrowed;
};
