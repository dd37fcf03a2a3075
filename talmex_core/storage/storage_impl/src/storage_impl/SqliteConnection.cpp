#include "storage_impl/SqliteConnection.h"

#include "SQLiteDatabase.h"

#include <sqlite3.h>

namespace storage_impl {

sqlite3* sqliteConnectionOf(SQLiteDatabase& database)
{
    // A statement knows its connection; the wrapper hands out statement handles.
    sqlite3_stmt* statement = database.prepareStmt(QStringLiteral("SELECT 1"));
    sqlite3* connection = sqlite3_db_handle(statement);
    sqlite3_finalize(statement);
    return connection;
}

} // namespace storage_impl
