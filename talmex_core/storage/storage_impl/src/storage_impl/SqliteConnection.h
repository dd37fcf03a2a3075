#pragma once

class SQLiteDatabase;
struct sqlite3;

namespace storage_impl {

// The raw connection behind the wrapper, for the few questions the wrapper
// does not answer (whether a transaction is open).
sqlite3* sqliteConnectionOf(SQLiteDatabase& database);

} // namespace storage_impl
