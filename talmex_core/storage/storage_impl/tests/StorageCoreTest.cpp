#include "support/StorageTestSupport.h"

#include "storage_impl/DaoContext.h"
#include "storage_impl/IdCounterDaoImpl.h"
#include "storage_impl/PreparedStatementCache.h"
#include "storage_impl/SqliteConnection.h"
#include "storage_impl/TransactionAutomator.h"
#include "storage_impl/UserDaoImpl.h"

#include "SQLiteDatabase.h"
#include "misc/DataLayerException.h"
#include "storage_api/RoomDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserPictureDao.h"
#include "user/User.h"
#include "user/UserPicture.h"
#include "user/UserSet.h"

#include <QElapsedTimer>
#include <QFile>

#include <functional>
#include <string>
#include <vector>

using storage_test::finishPass;
using storage_test::SqlProbe;
using storage_test::StorageTest;

namespace {

User makeActiveUser(qint64 id, const QString& name, bool isAdmin = false)
{
    return User(id, name, User::hashPassword(QStringLiteral("pw")), UserStatus::Active, isAdmin, UserProperties(),
                1000 + id, 2000 + id);
}

// Every schema object of the file except SQLite's own: "type|name|table".
QStringList schemaObjects(const SqlProbe& probe)
{
    return probe.rows(QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master "
                                     "WHERE name NOT LIKE 'sqlite_autoindex%' ORDER BY type, name"));
}

} // namespace

TEST_F(StorageTest, NewFileHasEveryTableAndIndexAndReopeningChangesNothing)
{
    const QStringList expectedTables = {
        "ATTACHMENT", "ATTACHMENT_DOWNLOAD_TASK", "ATTACHMENT_UPLOAD_TASK", "ID_COUNTER",
        "LOCAL_DATA_ITEM", "ROOM", "SERVER_PROPERTY", "TEXT_MESSAGE",
        "USER", "USER_PICTURE", "USER_SESSION_SNAPSHOT", "USER_TO_ROOM_RELATION",
    };
    const QStringList expectedIndexes = {
        QStringLiteral("IDX_ATTACHMENT_ROOM_ID|ATTACHMENT"),
        QStringLiteral("IDX_ATTACHMENT_TEXT_MESSAGE_ID|ATTACHMENT"),
        QStringLiteral("IDX_LOCAL_DATA_ITEM_DATA_TYPE|LOCAL_DATA_ITEM"),
        QStringLiteral("IDX_TEXT_MESSAGE_ROOM_ID|TEXT_MESSAGE"),
        QStringLiteral("IDX_TEXT_MESSAGE_USER_ID|TEXT_MESSAGE"),
        QStringLiteral("IDX_USER_IS_ADMIN|USER"),
        QStringLiteral("IDX_USER_TO_ROOM_RELATION_ROOM_ID|USER_TO_ROOM_RELATION"),
        QStringLiteral("IDX_USER_TO_ROOM_RELATION_USER_ID|USER_TO_ROOM_RELATION"),
        QStringLiteral("IDX_USER_USER_NAME|USER"),
    };
    SqlProbe probe(m_path);
    QStringList tables = probe.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    EXPECT_EQ(tables, expectedTables);
    EXPECT_EQ(probe.rows(QStringLiteral(
                  "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'IDX_%' ORDER BY name")),
              expectedIndexes);
    // Each index covers exactly the column its name gives.
    for (const QString& index : expectedIndexes) {
        const QString name = index.section(QLatin1Char('|'), 0, 0);
        const QString table = index.section(QLatin1Char('|'), 1, 1);
        const QString column = name.mid(QStringLiteral("IDX_").size() + table.size() + 1);
        EXPECT_EQ(probe.rows(QStringLiteral("SELECT name FROM pragma_index_info('%1')").arg(name)),
                  QStringList{column});
    }
    EXPECT_EQ(probe.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));

    const QStringList before = probe.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name"));
    reopen();
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY name")), before);
    EXPECT_EQ(schemaObjects(probe).size(), expectedTables.size() + expectedIndexes.size());
    EXPECT_TRUE(probe.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger'")).isEmpty());
}

TEST_F(StorageTest, ForeignKeysAreEnforced)
{
    EXPECT_THROW(m_storage->userPictureDao()->insertOrReplaceUserPicture(
                     UserPicture(7, QByteArray("img"), UserPictureProperties(), 1, 2)),
                 DataLayerException);
}

TEST(StorageImplConstruction, EmptyPathThrowsBeforeTouchingAnything)
{
    try {
        storage_impl::StorageImpl storage{QString()};
        FAIL() << "no exception";
    } catch (const DataLayerException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The databaseFilePathName is empty."));
        EXPECT_TRUE(e.location().startsWith(QStringLiteral("StorageImpl::StorageImpl:")));
    }
}

TEST(StorageImplConstruction, FolderThatCannotBeCreatedIsNamed)
{
    QTemporaryDir dir;
    // A plain file stands where the folder should go.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dir.filePath(QStringLiteral("blocker/sub"));
    try {
        storage_impl::StorageImpl storage(folder + QStringLiteral("/db.db"));
        FAIL() << "no exception";
    } catch (const DataLayerException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create folder: ") + folder);
    }
}

TEST_F(StorageTest, IdCountersStartAtOneAndGrowPerKind)
{
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 1);
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 2);
    EXPECT_EQ(m_storage->roomDao()->nextRoomId(), 1);
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 3);
    finishPass();
    SqlProbe probe(m_path);
    EXPECT_EQ(probe.rows(QStringLiteral("SELECT ENTITY_TYPE, NEXT_ENTITY_ID FROM ID_COUNTER ORDER BY ENTITY_TYPE")),
              (QStringList{QStringLiteral("1|4"), QStringLiteral("2|2")}));
    // Taken ids are never given out again, across a reopen too.
    reopen();
    EXPECT_EQ(m_storage->userDao()->nextUserId(), 4);
}

TEST_F(StorageTest, DestroyingTheStorageCommitsThePendingPass)
{
    m_storage->userDao()->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("alice")));
    m_storage.reset(); // no event loop pass in between
    SqlProbe probe(m_path);
    EXPECT_EQ(probe.value(QStringLiteral("SELECT USER_NAME FROM USER")), QStringLiteral("alice"));
}

// The storage's parts assembled by hand, so that the statements reaching
// SQLite can be traced.
class TransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = m_dir.filePath(QStringLiteral("t.db"));
        m_database = std::make_unique<SQLiteDatabase>(m_path);
        sqlite3_trace_v2(storage_impl::sqliteConnectionOf(*m_database), SQLITE_TRACE_STMT, &TransactionTest::trace,
                         this);
        m_cache = std::make_unique<storage_impl::PreparedStatementCache>(m_database.get());
        m_ids = std::make_unique<storage_impl::IdCounterDaoImpl>(m_cache.get());
        m_context = std::make_unique<storage_impl::DaoContext>(m_cache.get(), m_ids.get());
        m_users = std::make_unique<storage_impl::UserDaoImpl>(m_context.get());
        m_statements.clear();
    }

    void TearDown() override
    {
        m_users.reset();
        m_context.reset();
        m_ids.reset();
        m_cache.reset();
        m_database.reset();
    }

    static int trace(unsigned, void* self, void*, void* sql)
    {
        static_cast<TransactionTest*>(self)->m_statements.append(QString::fromUtf8(static_cast<const char*>(sql)));
        return 0;
    }

    int count(const QString& sql) const { return int(m_statements.count(sql)); }

    QTemporaryDir m_dir;
    QString m_path;
    QStringList m_statements;
    std::unique_ptr<SQLiteDatabase> m_database;
    std::unique_ptr<storage_impl::PreparedStatementCache> m_cache;
    std::unique_ptr<storage_impl::IdCounterDaoImpl> m_ids;
    std::unique_ptr<storage_impl::DaoContext> m_context;
    std::unique_ptr<storage_impl::UserDaoImpl> m_users;
};

TEST_F(TransactionTest, WritesOfOnePassShareOneTransaction)
{
    SqlProbe probe(m_path);
    for (int i = 0; i < 3; ++i) {
        const qint64 id = m_users->nextUserId();
        m_users->insertOrReplaceUser(makeActiveUser(id, QStringLiteral("user%1").arg(id)));
    }
    EXPECT_EQ(count(QStringLiteral("BEGIN TRANSACTION")), 1);
    EXPECT_EQ(count(QStringLiteral("COMMIT")), 0);
    EXPECT_TRUE(m_cache->transactionAutomator()->isTransactionOpen());
    // A read in the same pass sees the pass's writes; another connection does not.
    EXPECT_EQ(m_users->selectAllUsers().size(), 3);
    EXPECT_EQ(probe.value(QStringLiteral("SELECT COUNT(*) FROM USER")), QStringLiteral("0"));

    finishPass();
    EXPECT_EQ(count(QStringLiteral("BEGIN TRANSACTION")), 1);
    EXPECT_EQ(count(QStringLiteral("COMMIT")), 1);
    EXPECT_FALSE(m_cache->transactionAutomator()->isTransactionOpen());
    EXPECT_EQ(probe.value(QStringLiteral("SELECT COUNT(*) FROM USER")), QStringLiteral("3"));

    // A pass of reads only opens nothing.
    m_statements.clear();
    m_users->selectAllUsers();
    m_users->selectUserByUserName(QStringLiteral("user1"));
    finishPass();
    EXPECT_EQ(count(QStringLiteral("BEGIN TRANSACTION")), 0);
    EXPECT_EQ(count(QStringLiteral("COMMIT")), 0);

    // The next writing pass gets a transaction of its own.
    m_users->deleteUserByUserId(1);
    finishPass();
    EXPECT_EQ(count(QStringLiteral("BEGIN TRANSACTION")), 1);
    EXPECT_EQ(count(QStringLiteral("COMMIT")), 1);
}

TEST_F(TransactionTest, StatementsArePreparedOncePerText)
{
    sqlite3* connection = storage_impl::sqliteConnectionOf(*m_database);
    auto preparedCount = [&] {
        int n = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(connection, nullptr); s; s = sqlite3_next_stmt(connection, s))
            ++n;
        return n;
    };
    m_users->selectUserByUserId(1);
    const int afterFirst = preparedCount();
    for (int i = 0; i < 5; ++i)
        m_users->selectUserByUserId(i);
    EXPECT_EQ(preparedCount(), afterFirst);
}

TEST_F(TransactionTest, FailedBeginNeverLeadsToCommitOutsideATransaction)
{
    // A transaction opened behind the automator's back makes its BEGIN fail.
    m_database->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    // The automator takes the open transaction over and commits it once.
    m_users->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("a")));
    EXPECT_EQ(count(QStringLiteral("BEGIN TRANSACTION")), 0);
    finishPass();
    EXPECT_EQ(count(QStringLiteral("COMMIT")), 1);
    EXPECT_FALSE(m_cache->transactionAutomator()->isTransactionOpen());

    // And a COMMIT is never issued when nothing is open.
    m_statements.clear();
    m_cache->transactionAutomator()->commit();
    EXPECT_EQ(count(QStringLiteral("COMMIT")), 0);
}

namespace {

// Counts the automator's commit outcomes.
struct CommitOutcomes {
    explicit CommitOutcomes(storage_impl::TransactionAutomator* automator)
    {
        QObject::connect(automator, &storage_impl::TransactionAutomator::committed, [this] { ++committed; });
        QObject::connect(automator, &storage_impl::TransactionAutomator::commitFailed, [this] { ++failed; });
    }
    CommitOutcomes(const CommitOutcomes&) = delete;
    CommitOutcomes& operator=(const CommitOutcomes&) = delete;

    int committed = 0;
    int failed = 0;
};

} // namespace

// What waits for the pass's commit (messages to clients) learns of its
// outcome: one signal per commit that writes made due, none for reading passes.
TEST_F(TransactionTest, CommitOutcomeIsSignalledAndUncommittedWritesAreKnown)
{
    storage_impl::TransactionAutomator* automator = m_cache->transactionAutomator();
    CommitOutcomes outcomes(automator);
    int& committed = outcomes.committed;
    int& failed = outcomes.failed;

    m_users->selectAllUsers();
    EXPECT_FALSE(automator->hasUncommittedWrites());
    finishPass();
    EXPECT_EQ(committed, 0);

    m_users->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("a")));
    m_users->insertOrReplaceUser(makeActiveUser(2, QStringLiteral("b")));
    EXPECT_TRUE(automator->hasUncommittedWrites());
    finishPass();
    EXPECT_EQ(committed, 1);
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(automator->hasUncommittedWrites());

    // A COMMIT that fails (here a foreign key checked only at commit) is
    // reported, and the exception still reaches the caller.
    m_database->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    m_database->exec(
        QStringLiteral("CREATE TABLE IF NOT EXISTS NOTE (USER_ID INTEGER, FOREIGN KEY (USER_ID) REFERENCES USER (USER_ID))"));
    m_users->insertOrReplaceUser(makeActiveUser(3, QStringLiteral("c")));
    // Inside the transaction: the pragma ends with each transaction.
    m_database->exec(QStringLiteral("PRAGMA defer_foreign_keys = ON"));
    m_database->exec(QStringLiteral("INSERT INTO NOTE (USER_ID) VALUES (999)"));
    EXPECT_TRUE(automator->hasUncommittedWrites());
    EXPECT_THROW(automator->commit(), DataLayerException);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(committed, 1);
    EXPECT_FALSE(automator->hasUncommittedWrites());
    // Rolled back: the next pass begins a transaction of its own.
    EXPECT_FALSE(automator->isTransactionOpen());
}

namespace {

// Ways a statement fails so that the pass's writes cannot all be committed.
struct PassFault {
    const char* what;
    // Arms the fault for the write of user 3; probe is a second connection.
    std::function<void(SQLiteDatabase&, SqlProbe& probe)> arm;
    std::function<void(SQLiteDatabase&, SqlProbe& probe)> disarm;
};

} // namespace

// A statement that fails the pass (a full disk; SQLite rolling the
// transaction back) fails the whole pass: no later
// write of it runs outside a transaction, the earlier ones are gone with it,
// the outcome is a failed commit, ids taken in it are taken again, and the
// next pass writes as usual.
TEST_F(TransactionTest, AFailedStatementFailsTheWholePass)
{
    const std::vector<PassFault> faults = {
        {"disk full",
         [](SQLiteDatabase& database, SqlProbe&) {
             // No page more than the file has now: the next growth is SQLITE_FULL.
             database.exec(QStringLiteral("PRAGMA max_page_count = 1"));
         },
         [](SQLiteDatabase& database, SqlProbe&) { database.exec(QStringLiteral("PRAGMA max_page_count = 1000000")); }},
        {"transaction rolled back by SQLite",
         [](SQLiteDatabase& database, SqlProbe&) {
             // Inside the pass's transaction: rolled back with it.
             database.exec(QStringLiteral("CREATE TRIGGER FAIL_USER_3 BEFORE INSERT ON USER WHEN NEW.USER_ID = 3 "
                                          "BEGIN SELECT RAISE(ROLLBACK, 'no room'); END"));
         },
         [](SQLiteDatabase& database, SqlProbe&) {
             database.exec(QStringLiteral("DROP TRIGGER IF EXISTS FAIL_USER_3"));
         }},
    };
    storage_impl::TransactionAutomator* automator = m_cache->transactionAutomator();
    CommitOutcomes outcomes(automator);
    int& committed = outcomes.committed;
    int& failed = outcomes.failed;
    SqlProbe probe(m_path);
    qint64 expectedNextId = 1;
    for (const PassFault& fault : faults) {
        SCOPED_TRACE(fault.what);
        probe.exec(QStringLiteral("DELETE FROM USER"));
        committed = failed = 0;
        // Users 1 and 2 are written, then the write of user 3 fails.
        EXPECT_EQ(m_ids->nextId(storage_impl::EntityType::User), expectedNextId);
        m_users->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("a")));
        m_users->insertOrReplaceUser(makeActiveUser(2, QStringLiteral("b")));
        fault.arm(*m_database, probe);
        const QString bigName(std::string(fault.what) == "disk full" ? 100000 : 1, QLatin1Char('c'));
        EXPECT_THROW(m_users->insertOrReplaceUser(makeActiveUser(3, bigName)), DataLayerException);
        fault.disarm(*m_database, probe);
        // What the pass writes after the failure is never autocommitted: it
        // goes with the rest of the pass.
        EXPECT_NO_THROW(m_users->insertOrReplaceUser(makeActiveUser(4, QStringLiteral("d"))));
        EXPECT_TRUE(automator->hasUncommittedWrites());
        finishPass();
        EXPECT_EQ(failed, 1);
        EXPECT_EQ(committed, 0);
        EXPECT_FALSE(automator->isTransactionOpen());
        EXPECT_EQ(probe.value(QStringLiteral("SELECT COUNT(*) FROM USER")), QStringLiteral("0"));

        // The id taken in the failed pass is handed out again; the next pass
        // commits.
        EXPECT_EQ(m_ids->nextId(storage_impl::EntityType::User), expectedNextId);
        m_users->insertOrReplaceUser(makeActiveUser(5, QStringLiteral("e")));
        finishPass();
        EXPECT_EQ(committed, 1);
        EXPECT_EQ(probe.value(QStringLiteral("SELECT USER_NAME FROM USER")), QStringLiteral("e"));
        ++expectedNextId;
    }
}

// Another process that keeps the database locked makes a statement fail
// after a bounded wait, not hang: the pass fails, its later statements do not
// wait again, and once the lock is gone the next pass commits.
TEST_F(TransactionTest, ALockHeldByAnotherProcessFailsThePassAfterABoundedWait)
{
    storage_impl::TransactionAutomator* automator = m_cache->transactionAutomator();
    CommitOutcomes outcomes(automator);
    int& committed = outcomes.committed;
    int& failed = outcomes.failed;
    SqlProbe probe(m_path);
    probe.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    QElapsedTimer waited;
    waited.start();
    EXPECT_THROW(m_users->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("a"))), DataLayerException);
    EXPECT_GE(waited.elapsed(), SQLiteDatabase::kBusyTimeoutMillis - 100);
    EXPECT_TRUE(automator->hasLockWaitRunOut());
    waited.restart();
    EXPECT_THROW(m_users->selectAllUsers(), DataLayerException);
    EXPECT_LT(waited.elapsed(), 1000);
    finishPass();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(committed, 0);
    EXPECT_TRUE(automator->isLockLasting());

    // The lock outlasted the full wait: later passes that meet it fail after
    // a brief look each, so the thread goes on serving meanwhile.
    for (int pass = 0; pass < 3; ++pass) {
        waited.restart();
        EXPECT_THROW(m_users->insertOrReplaceUser(makeActiveUser(2, QStringLiteral("b"))), DataLayerException);
        EXPECT_LT(waited.elapsed(), SQLiteDatabase::kBusyTimeoutMillis / 2);
        finishPass();
        EXPECT_EQ(failed, 2 + pass);
    }
    EXPECT_EQ(committed, 0);
    probe.exec(QStringLiteral("ROLLBACK"));

    // A write that goes through ends it: the next lock gets the full wait.
    m_users->insertOrReplaceUser(makeActiveUser(3, QStringLiteral("c")));
    finishPass();
    EXPECT_EQ(committed, 1);
    EXPECT_FALSE(automator->isLockLasting());
    EXPECT_EQ(probe.value(QStringLiteral("SELECT USER_NAME FROM USER")), QStringLiteral("c"));
}

// The failure of a pass tells those who hear of it whether the pass had any
// uncommitted writes: none when another process's lock refused it before it
// took the write lock, some when it wrote before failing.
TEST_F(TransactionTest, AFailureTellsWhetherThePassHadUncommittedWrites)
{
    const struct {
        const char* what;
        std::function<void(SqlProbe&)> fail;
        bool isWithoutWrites;
    } cases[] = {
        {"refused by a foreign lock",
         [this](SqlProbe& probe) {
             probe.exec(QStringLiteral("BEGIN EXCLUSIVE"));
             EXPECT_THROW(m_users->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("a"))), DataLayerException);
         },
         true},
        {"rolled back after a write",
         [this](SqlProbe&) {
             m_users->insertOrReplaceUser(makeActiveUser(2, QStringLiteral("b")));
             m_database->exec(QStringLiteral("CREATE TRIGGER FAIL_USER_3 BEFORE INSERT ON USER WHEN NEW.USER_ID = 3 "
                                             "BEGIN SELECT RAISE(ROLLBACK, 'no room'); END"));
             EXPECT_THROW(m_users->insertOrReplaceUser(makeActiveUser(3, QStringLiteral("c"))), DataLayerException);
         },
         false},
    };
    storage_impl::TransactionAutomator* automator = m_cache->transactionAutomator();
    std::vector<bool> told;
    QObject::connect(automator, &storage_impl::TransactionAutomator::commitFailed,
                     [&] { told.push_back(automator->isCommitFailureWithoutWrites()); });
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.what);
        told.clear();
        {
            SqlProbe probe(m_path);
            fault.fail(probe);
            finishPass();
        }
        EXPECT_EQ(told, std::vector<bool>{fault.isWithoutWrites});
        EXPECT_FALSE(automator->isCommitFailureWithoutWrites());
    }
}

// A refused statement (a constraint) fails only itself: the pass goes on and
// commits.
TEST_F(TransactionTest, AStatementRefusedOnItsOwnFailsOnlyItself)
{
    storage_impl::TransactionAutomator* automator = m_cache->transactionAutomator();
    CommitOutcomes outcomes(automator);
    int& committed = outcomes.committed;
    m_users->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("a")));
    // USER_NAME is UNIQUE.
    EXPECT_THROW(m_users->insertOrReplaceUser(makeActiveUser(2, QStringLiteral("a"))), DataLayerException);
    m_users->insertOrReplaceUser(makeActiveUser(3, QStringLiteral("c")));
    finishPass();
    EXPECT_EQ(committed, 1);
    SqlProbe probe(m_path);
    EXPECT_EQ(probe.value(QStringLiteral("SELECT COUNT(*) FROM USER")), QStringLiteral("2"));
}

TEST_F(StorageTest, StorageReportsCommitsOfItsPasses)
{
    int committed = 0;
    QObject::connect(m_storage.get(), &Storage::transactionCommitted, [&] { ++committed; });
    EXPECT_FALSE(m_storage->hasUncommittedWrites());
    m_storage->userDao()->insertOrReplaceUser(makeActiveUser(1, QStringLiteral("a")));
    EXPECT_TRUE(m_storage->hasUncommittedWrites());
    finishPass();
    EXPECT_EQ(committed, 1);
    EXPECT_FALSE(m_storage->hasUncommittedWrites());
}
