/*
 * A table of transfer tasks, keyed by attachment id, for one task type and one table name. The
 * constructor builds the four statements once and creates the table; the table name goes straight
 * into the SQL text, so it must be a plain identifier. Each method then passes a stored statement
 * to the shared DaoContext. The nested Row converts between a Task and a tuple of columns in the
 * order the CREATE gives them. SELECT * depends on that order.
 */
#pragma once

#include "storage_impl/DaoContext.h"

namespace storage_impl {

// The one shape of the upload and the download task tables: an attachment id,
// the local file and the state, at most one row per attachment.
template <typename Task>
class TransferTaskTable {
public:
    TransferTaskTable(DaoContext* context, const QString& tableName)
        : m_context(context)
        , m_insertOrReplaceSql(QLatin1String("INSERT OR REPLACE INTO ") + tableName
                               + QLatin1String(" (ATTACHMENT_ID, FILE_PATH_NAME, STATE ) VALUES (?, ?, ?)"))
        , m_deleteSql(QLatin1String("DELETE FROM ") + tableName + QLatin1String(" WHERE ATTACHMENT_ID = ?"))
        , m_selectSql(QLatin1String("SELECT * FROM ") + tableName + QLatin1String(" WHERE ATTACHMENT_ID = ?"))
        , m_selectAllSql(QLatin1String("SELECT * FROM ") + tableName)
    {
        // The foreign key ties each task to an existing ATTACHMENT row. The tests show that an
        // attachment with a task can't be deleted until the task is gone.
        m_context->exec(QLatin1String("CREATE TABLE IF NOT EXISTS ") + tableName
                        + QLatin1String(" (ATTACHMENT_ID INTEGER PRIMARY KEY, FILE_PATH_NAME TEXT, STATE INTEGER NOT "
                                        "NULL, FOREIGN KEY (ATTACHMENT_ID) REFERENCES ATTACHMENT (ATTACHMENT_ID))"));
    }

    // INSERT OR REPLACE on the primary key means a second task for the same attachment replaces
    // the first. For example, after writing "/a" Active and then "/b" Paused for attachment 3, one
    // row is left: "/b" Paused.
    void insertOrReplace(const Task& task) { m_context->writeRow(m_insertOrReplaceSql, Row::toColumns(task)); }
    void remove(qint64 attachmentId) { m_context->write(m_deleteSql, attachmentId); }
    // The tests show that an absent id gives a Task whose isNull() is true.
    Task select(qint64 attachmentId) { return m_context->selectEntity<Row>(m_selectSql, attachmentId); }
    QList<Task> selectAll() { return m_context->selectEntities<Row>(m_selectAllSql); }

private:
    struct Row {
        using Columns = std::tuple<qint64, QString, int>;
        static Columns toColumns(const Task& task)
        {
            // The state is stored as its integer value and read back through State::fromInt.
            return {task.attachmentId(), task.filePathName(), int(task.state().value())};
        }
        static Task fromColumns(const Columns& c)
        {
            return Task(std::get<0>(c), std::get<1>(c), Task::State::fromInt(std::get<2>(c)));
        }
    };

    DaoContext* m_context;
    const QString m_insertOrReplaceSql;
    const QString m_deleteSql;
    const QString m_selectSql;
    const QString m_selectAllSql;
};

} // namespace storage_impl
