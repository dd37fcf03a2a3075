/*
 * Exercises the SQLite wrapper against a database file in a fresh temporary directory. Before each
 * fixture test, SetUp creates table t, whose column v has no declared type and so keeps each
 * value's own storage class, and table u with a unique name. Failures are checked for the exact
 * location, message and text of the DataLayerException. Other tests cover multi-statement text,
 * bound values and column conversions, borrowed statements across resets, closing with a live
 * statement, result code texts and waiting on another connection's lock.
 */
#include "SQLiteDatabase.h"
#include "SQLiteResultCode.h"
#include "SQLiteStatement.h"
#include "SQLiteStatementWrapper.h"
#include "misc/DataLayerException.h"

#include "TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <chrono>
#include <memory>
#include <thread>

namespace {

class SQLiteWrapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT_TRUE ends SetUp, and so the test, when the temporary directory could not be made.
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("test.db"));
        m_db = std::make_unique<SQLiteDatabase>(m_path);
        m_db->exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v);"
                                  "CREATE TABLE u (name TEXT UNIQUE);"));
    }

    // The storage class and value of the single row of t with the given id.
    QString typeOf(int id)
    {
        SQLiteStatementWrapper w(QStringLiteral("SELECT typeof(v) FROM t WHERE id = ?"), *m_db);
        w.bind(id);
        // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
        // returning void.
        EXPECT_TRUE(w.nextRow());
        return w.nextColumnString();
    }

    QTemporaryDir m_dir;
    QString m_path;
    // Declared after m_dir, so the database is destroyed before the temporary directory is
    // removed.
    std::unique_ptr<SQLiteDatabase> m_db;
};

// One case: a name for the trace, an action that must throw, and the location and what() text the
// exception must carry.
struct FailureCase {
    const char* name;
    std::function<void(SQLiteDatabase&)> action;
    QString location;
    QString message;
};

TEST_F(SQLiteWrapperTest, FailuresThrowWithLocationAndMessage)
{
    // A file inside directories that do not exist cannot be opened, as SQLite does not create
    // directories.
    const QString missingDirDb = m_dir.filePath(QStringLiteral("no/such/dir/x.db"));
    const QString badSchema = QStringLiteral("CREATE TABLE (oops;");
    const QString badSelect = QStringLiteral("SELECT nope FROM t");
    // Expected messages are the SQLite error text, then "; " and the SQL or path. Empty text and a
    // lone comment compile to no statement at all, which is reported as a null statement.
    const std::vector<FailureCase> cases = {
        {"open in missing directory",
         [&](SQLiteDatabase&) { SQLiteDatabase db(missingDirDb); },
         "SQLiteDatabase::SQLiteDatabase:35", "unable to open database file; " + missingDirDb},
        {"exec syntax error", [&](SQLiteDatabase& db) { db.exec(badSchema); },
         "SQLiteDatabase::exec:74", "SQL logic error; " + badSchema},
        {"prepare compile error", [&](SQLiteDatabase& db) { SQLiteStatement s(badSelect, db); },
         "SQLiteDatabase::prepareStmt:98", "SQL logic error; " + badSelect},
        {"prepare empty text", [](SQLiteDatabase& db) { SQLiteStatement s(QString(), db); },
         "SQLiteDatabase::prepareStmt:102", "sqlStatement == nullptr; "},
        {"prepare only a comment",
         [](SQLiteDatabase& db) { SQLiteStatement s(QStringLiteral("  -- nothing"), db); },
         "SQLiteDatabase::prepareStmt:102", "sqlStatement == nullptr;   -- nothing"},
        {"exec of a select with a row",
         [](SQLiteDatabase& db) {
             // SELECT 1 yields a row, so a step that must finish the statement fails, here with an
             // empty message.
             SQLiteStatementWrapper w(QStringLiteral("SELECT 1"), db);
             w.exec();
         },
         "SQLiteStatement::exec:37", ""},
        {"unique constraint",
         [](SQLiteDatabase& db) {
             // The first insert of "same" succeeds; the second breaks the UNIQUE constraint on
             // u.name.
             for (int i = 0; i < 2; ++i) {
                 SQLiteStatementWrapper w(QStringLiteral("INSERT INTO u (name) VALUES (?)"), db);
                 w.bind(QStringLiteral("same"));
                 w.exec();
             }
         },
         "SQLiteStatement::exec:37", "constraint failed"},
        {"nextRow error",
         [](SQLiteDatabase& db) {
             // abs of the smallest 64-bit integer has no positive counterpart in 64 bits, so
             // SQLite fails the step instead of returning a row.
             SQLiteStatementWrapper w(QStringLiteral("SELECT abs(-9223372036854775807 - 1)"), db);
             w.nextRow();
         },
         "SQLiteStatement::nextRow:44", "SQL logic error"},
    };
    // Binding one value too many, for each value type, with its own location.
    struct BindCase {
        const char* name;
        std::function<void(SQLiteStatementWrapper&)> bind;
        int location;
    };
    // The number completes the expected location string of that type's bind.
    const std::vector<BindCase> bindCases = {
        {"bool", [](SQLiteStatementWrapper& w) { w.bind(true); }, 64},
        {"int", [](SQLiteStatementWrapper& w) { w.bind(7); }, 72},
        {"int64", [](SQLiteStatementWrapper& w) { w.bind(qint64(7)); }, 80},
        {"string", [](SQLiteStatementWrapper& w) { w.bind(QStringLiteral("x")); }, 98},
        {"byte array", [](SQLiteStatementWrapper& w) { w.bind(QByteArray("x")); }, 114},
    };
    std::vector<FailureCase> all = cases;
    for (const BindCase& b : bindCases) {
        all.push_back({b.name,
                       [b](SQLiteDatabase& db) {
                           // SELECT ? has one parameter: bind(1) fills it, so the case's own bind
                           // goes to parameter 2, which is out of range.
                           SQLiteStatementWrapper w(QStringLiteral("SELECT ?"), db);
                           w.bind(1);
                           b.bind(w);
                       },
                       "SQLiteStatement::bind:" + QString::number(b.location), "column index out of range"});
    }

    for (const FailureCase& c : all) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        try {
            c.action(*m_db);
            // Reached only when the action did not throw.
            ADD_FAILURE() << "no exception";
        } catch (const DataLayerException& e) {
            EXPECT_EQ(e.location(), c.location);
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
            EXPECT_EQ(e.toString(), "DataLayerException at " + c.location + " - " + c.message);
        }
    }
}

TEST_F(SQLiteWrapperTest, OpeningMissingFileCreatesDatabase)
{
    const QString fresh = m_dir.filePath(QStringLiteral("fresh.db"));
    // The file must not exist beforehand, so the test shows that opening creates it.
    ASSERT_FALSE(QFile::exists(fresh));
    {
        // The inner scope closes this connection before the file is checked and reopened.
        SQLiteDatabase db(fresh);
        db.exec(QStringLiteral("CREATE TABLE a (x)"));
    }
    EXPECT_TRUE(QFile::exists(fresh));
    // Reopening the same file sees the table.
    SQLiteDatabase again(fresh);
    // sqlite_master lists the schema, so a count of 1 shows the table was stored in the file.
    SQLiteStatementWrapper w(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'a'"), again);
    ASSERT_TRUE(w.nextRow());
    EXPECT_EQ(w.nextColumnInt(), 1);
}

TEST_F(SQLiteWrapperTest, ExecRunsEveryStatementPrepareOnlyTheFirst)
{
    // Database exec runs every statement of the text, inserting ids 1 and 2.
    m_db->exec(QStringLiteral("INSERT INTO t (id, v) VALUES (1, 'a'); INSERT INTO t (id, v) VALUES (2, 'b');"));
    {
        // A prepared statement compiles only the first statement of its text, so id 3 is inserted
        // and id 4 never is.
        SQLiteStatementWrapper w(QStringLiteral("INSERT INTO t (id, v) VALUES (3, 'c'); INSERT INTO t (id, v) VALUES (4, 'd')"),
                                 *m_db);
        w.exec();
    }
    SQLiteStatementWrapper w(QStringLiteral("SELECT id FROM t ORDER BY id"), *m_db);
    QList<int> ids;
    while (w.nextRow()) {
        ids.append(w.nextColumnInt());
    }
    EXPECT_EQ(ids, QList<int>({1, 2, 3}));
}

TEST_F(SQLiteWrapperTest, BoundValuesReadBackWithTheirStorageClass)
{
    struct BindCase {
        const char* name;
        std::function<void(SQLiteStatementWrapper&)> bind;
        QString storageClass;
        QString asText; // the value read back as a string
    };
    // Empty and null strings and byte arrays all read back as a null QString. A null QString still
    // binds as text, not as NULL.
    const std::vector<BindCase> cases = {
        {"true", [](SQLiteStatementWrapper& w) { w.bind(true); }, "integer", "1"},
        {"false", [](SQLiteStatementWrapper& w) { w.bind(false); }, "integer", "0"},
        {"int", [](SQLiteStatementWrapper& w) { w.bind(-42); }, "integer", "-42"},
        {"int64", [](SQLiteStatementWrapper& w) { w.bind(qint64(1) << 40); }, "integer", "1099511627776"},
        {"string", [](SQLiteStatementWrapper& w) { w.bind(QString::fromUtf8("Grüße ✓")); }, "text",
         QString::fromUtf8("Grüße ✓")},
        {"empty string", [](SQLiteStatementWrapper& w) { w.bind(QString("")); }, "text", QString()},
        {"null string", [](SQLiteStatementWrapper& w) { w.bind(QString()); }, "text", QString()},
        {"byte array", [](SQLiteStatementWrapper& w) { w.bind(QByteArray("a\0b", 3)); }, "blob", QString::fromUtf8("a\0b", 3)},
        {"empty byte array", [](SQLiteStatementWrapper& w) { w.bind(QByteArray("")); }, "blob", QString()},
        {"null byte array", [](SQLiteStatementWrapper& w) { w.bind(QByteArray()); }, "blob", QString()},
    };
    // Ids start at 1 and grow per case, so rows never collide on the primary key.
    int id = 0;
    for (const BindCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        {
            // Scoped so the insert statement is finalized before the row is read back.
            SQLiteStatementWrapper w(QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)"), *m_db);
            w.bind(id);
            c.bind(w);
            w.exec();
        }
        EXPECT_EQ(typeOf(id), c.storageClass);
        // Selects v twice, so the same value is read once as text and once as bytes. The
        // three-byte blob with a zero in the middle reads back whole.
        SQLiteStatementWrapper r(QStringLiteral("SELECT v, v FROM t WHERE id = ?"), *m_db);
        r.bind(id);
        ASSERT_TRUE(r.nextRow());
        const QString text = r.nextColumnString();
        EXPECT_EQ(text, c.asText);
        EXPECT_EQ(text.isNull(), c.asText.isNull());
        EXPECT_EQ(r.nextColumnByteArray(), c.asText.toUtf8());
        // Exactly one row matches the id.
        EXPECT_FALSE(r.nextRow());
    }
}

TEST_F(SQLiteWrapperTest, ColumnConversionsAndOutOfRangeColumns)
{
    // Row 1 holds an integer, row 2 NULL and row 3 text that starts with digits; each row is read
    // through every accessor.
    m_db->exec(QStringLiteral("INSERT INTO t (id, v) VALUES (1, 2), (2, NULL), (3, '12abc')"));
    // Five copies of v let each accessor read the same value in turn.
    SQLiteStatementWrapper w(QStringLiteral("SELECT v, v, v, v, v FROM t ORDER BY id"), *m_db);

    ASSERT_TRUE(w.nextRow());
    EXPECT_TRUE(w.nextColumnBool());
    EXPECT_EQ(w.nextColumnInt(), 2);
    EXPECT_EQ(w.nextColumnInt64(), 2);
    EXPECT_EQ(w.nextColumnString(), QStringLiteral("2"));
    EXPECT_EQ(w.nextColumnByteArray(), QByteArray("2"));
    // Past the last column: zero and null values, no exception.
    EXPECT_EQ(w.nextColumnInt(), 0);
    EXPECT_TRUE(w.nextColumnString().isNull());

    ASSERT_TRUE(w.nextRow()); // NULL
    EXPECT_FALSE(w.nextColumnBool());
    EXPECT_EQ(w.nextColumnInt(), 0);
    EXPECT_EQ(w.nextColumnInt64(), 0);
    EXPECT_TRUE(w.nextColumnString().isNull());
    EXPECT_TRUE(w.nextColumnByteArray().isNull());

    // '12abc' converts to 12 by its leading digits, and the bool read is true because 12 is
    // nonzero.
    ASSERT_TRUE(w.nextRow()); // numeric prefix
    EXPECT_TRUE(w.nextColumnBool());
    EXPECT_EQ(w.nextColumnInt(), 12);
    EXPECT_EQ(w.nextColumnInt64(), 12);
    EXPECT_FALSE(w.nextRow());

    // A query with no match reports no row on its first step.
    SQLiteStatementWrapper none(QStringLiteral("SELECT v FROM t WHERE id = 99"), *m_db);
    EXPECT_FALSE(none.nextRow());
}

TEST_F(SQLiteWrapperTest, BorrowedStatementIsResetAndStaysUsableAfterFailure)
{
    // The statement outlives every wrapper below; each wrapper borrows it and resets it at the end
    // of its scope.
    SQLiteStatement insert(QStringLiteral("INSERT INTO u (name) VALUES (?)"), *m_db);
    {
        SQLiteStatementWrapper w(&insert);
        w.bind(QStringLiteral("one"));
        w.exec();
    }
    test_support::LogCapture log;
    {
        // Inserting "one" again breaks uniqueness and throws; the reset at the end of the scope
        // meets the same error.
        SQLiteStatementWrapper w(&insert);
        w.bind(QStringLiteral("one"));
        EXPECT_THROW(w.exec(), DataLayerException);
    }
    // The reset at the end of the failed use repeats the error in the log only.
    EXPECT_TRUE(log.contains(QStringLiteral("\"constraint failed\"")));
    {
        // Succeeds, which shows that the failed step and its reset left the statement reusable.
        SQLiteStatementWrapper w(&insert);
        w.bind(QStringLiteral("two"));
        w.exec();
    }
    // The bound value stays across a reset: executing again without binding
    // reuses "two" and fails on uniqueness.
    {
        SQLiteStatementWrapper w(&insert);
        EXPECT_THROW(w.exec(), DataLayerException);
    }
    SQLiteStatementWrapper count(QStringLiteral("SELECT count(*) FROM u"), *m_db);
    ASSERT_TRUE(count.nextRow());
    // Only "one" and "two" were stored.
    EXPECT_EQ(count.nextColumnInt(), 2);
}

TEST_F(SQLiteWrapperTest, ClosingWithLiveStatementLogsInsteadOfThrowing)
{
    // A statement still open on the connection when the database is destroyed.
    auto statement = std::make_unique<SQLiteStatement>(QStringLiteral("SELECT 1"), *m_db);
    test_support::LogCapture log;
    // Closing with an open statement fails with "database is locked", and the destructor logs that
    // failure.
    m_db.reset();
    EXPECT_TRUE(log.contains(QStringLiteral("\"database is locked\"")));
    // The connection lives on until its last statement is finalized.
    statement.reset();
}

TEST(SQLiteResultCodeTest, SuccessCodesHaveNoText)
{
    // 0, 100 and 101 are SQLITE_OK, SQLITE_ROW and SQLITE_DONE, none of which is an error.
    for (int code : {0, 100, 101}) {
        EXPECT_FALSE(SQLiteResultCode(code).isError());
        EXPECT_TRUE(SQLiteResultCode(code).errorText().isNull());
    }
    // 19 is SQLITE_CONSTRAINT.
    EXPECT_TRUE(SQLiteResultCode(19).isError());
    EXPECT_EQ(SQLiteResultCode(19).errorText(), QStringLiteral("constraint failed"));
    // Extended code: SQLITE_CONSTRAINT_UNIQUE.
    EXPECT_EQ(SQLiteResultCode(2067).errorText(), QStringLiteral("constraint failed"));
}

TEST(SQLiteLockTest, WriterWaitsForLockHeldByAnotherConnection)
{
    // Two connections to one file in their own temporary directory, outside the fixture.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lock.db"));
    SQLiteDatabase first(path);
    first.exec(QStringLiteral("CREATE TABLE a (x)"));
    SQLiteDatabase second(path);
    // The first connection takes an exclusive lock, so the second cannot write until that
    // connection commits.
    first.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    // The other connection releases the lock later; meanwhile the write
    // waits instead of failing with "database is locked".
    std::thread releaser([&] {
        // The pause holds the lock long enough for the insert below to run into it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        first.exec(QStringLiteral("COMMIT"));
    });
    // Expected to return once the commit frees the lock; a failure here would throw out of the
    // test.
    second.exec(QStringLiteral("INSERT INTO a (x) VALUES (1)"));
    // Joined after the insert, which can only have succeeded once the thread committed.
    releaser.join();
    SQLiteStatementWrapper w(QStringLiteral("SELECT count(*) FROM a"), first);
    ASSERT_TRUE(w.nextRow());
    // The row written by the second connection is visible to the first.
    EXPECT_EQ(w.nextColumnInt(), 1);
}

} // namespace
