#pragma once

#include "storage_impl/StorageImpl.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace storage_test {

// Lets the event loop run the zero-delay commit of the current pass.
inline void finishPass()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A second, independent connection to the same file: sees only what is
// committed. Each row is its columns as text joined by "|".
class SqlProbe {
public:
    explicit SqlProbe(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~SqlProbe() { sqlite3_close(m_db); }
    SqlProbe(const SqlProbe&) = delete;
    SqlProbe& operator=(const SqlProbe&) = delete;

    QStringList rows(const QString& sql) const
    {
        QStringList result;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(m_db) << " for " << sql.toStdString();
            return result;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                columns.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i))));
            result.append(columns.join(QLatin1Char('|')));
        }
        sqlite3_finalize(statement);
        return result;
    }

    QString value(const QString& sql) const
    {
        const QStringList all = rows(sql);
        return all.isEmpty() ? QString() : all.first();
    }

    void exec(const QString& sql) const
    {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            ADD_FAILURE() << "exec failed: " << error << " for " << sql.toStdString();
            sqlite3_free(error);
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// A storage over a file in a fresh temporary folder.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("db/talmex_server_database_v9.db"));
        m_storage = std::make_unique<storage_impl::StorageImpl>(m_path);
    }

    // Closes the storage (committing) and opens the file again.
    void reopen()
    {
        m_storage.reset();
        m_storage = std::make_unique<storage_impl::StorageImpl>(m_path);
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<storage_impl::StorageImpl> m_storage;
};

} // namespace storage_test
