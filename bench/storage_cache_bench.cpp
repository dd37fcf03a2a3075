// Writes and reads of text messages through the storage cache, beside the
// same work done with bare SQLite statements.
#include "storage_api/RoomDao.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"

#include "pages/EntityIdToLastModifiedMap.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "summary/UnreadTextMessagesSummary.h"
#include "text_message/TextMessage.h"
#include "text_message/TextMessageSet.h"
#include "user/User.h"
#include "charts/DiscussionChart.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

// Messages are spread over rooms 11 to 20, so each room gets 10000 messages. Authors rotate over
// users 1 to 4.
constexpr qint64 MessageCount = 100000;
constexpr qint64 UserCount = 4;
constexpr qint64 RoomCount = 10;
constexpr qint64 FirstRoomId = 11;
constexpr int PageSize = 50;

// The column order here must match the parameter indexes 1 to 10 used in bindMessage.
const char* const InsertSql =
    "INSERT INTO TEXT_MESSAGE (TEXT_MESSAGE_ID, USER_ID, ROOM_ID, PARENT_TEXT_MESSAGE_ID, TEXT_MESSAGE_TYPE, "
    "TEXT_MARKUP_TYPE, TEXT_MESSAGE_TEXT, PROPERTIES, CREATED_UTC_MILLIS, LAST_MODIFIED_UTC_MILLIS) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Returns a room's messages newest first, capped at the given limit. With a lower id bound of 0,
// that is the room's latest page.
const char* const LatestPageSql =
    "SELECT * FROM TEXT_MESSAGE WHERE ROOM_ID = ? AND TEXT_MESSAGE_ID > ? ORDER BY TEXT_MESSAGE_ID DESC LIMIT ?";

// The storage's implicit transaction commits on a zero-delay timer, so the
// benchmarks need an event loop to pass through.
void ensureApplication()
{
    // These are static because QCoreApplication needs argc and argv to stay valid while it exists.
    static int argc = 1;
    static char name[] = "storage_cache_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

void finishPass()
{
    // One pass of the event loop lets the storage's zero-delay commit timer fire, so the pending
    // writes are committed.
    QCoreApplication::processEvents();
}

// Message id spread over the rooms; every fifth message replies to the one
// five before it in the same room.
TextMessage makeMessage(qint64 id)
{
    // Worked example for id 25: the user is 1 + 25 % 4 = 2, the room is 11 + 5 = 16, and because
    // 25 % 5 == 0 and 25 > 10, the parent is 15, which is also in room 16. For id 5, the parent is
    // 0.
    const qint64 userId = 1 + id % UserCount;
    const qint64 roomId = FirstRoomId + id % RoomCount;
    const qint64 parentId = (id % 5 == 0 && id > RoomCount) ? id - RoomCount : 0;
    const qint64 created = 1700000000000 + id;
    TextMessageProperties properties;
    // The author is marked as having read the message at its creation time.
    properties.m_textMessageReadTimestamps.insert(userId, created);
    return TextMessage(id, userId, roomId, parentId, TextMessageType::Regular, TextMarkupType::TextPlain,
                       QStringLiteral("message number %1 of the benchmark").arg(id), properties, created, created);
}

// Users in every room.
void createUsersAndRooms(Storage& storage)
{
    // Every user joins every room. Ids 1 to 4 and rooms 11 to 20 are the values makeMessage picks
    // from, so message inserts find a matching user and room. A final pass commits it all.
    for (qint64 userId = 1; userId <= UserCount; ++userId)
        storage.userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId),
                                                    User::hashPassword("pw"), UserStatus::Active, false,
                                                    UserProperties(), 1, 1));
    for (qint64 roomId = FirstRoomId; roomId < FirstRoomId + RoomCount; ++roomId) {
        storage.roomDao()->insertOrReplaceRoom(Room(roomId, RoomType::Public, QStringLiteral("room"),
                                                    RoomProperties(), 1, 1));
        for (qint64 userId = 1; userId <= UserCount; ++userId)
            storage.userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    }
    finishPass();
}

// What a running server has in memory: every room's index, chart, authors
// and page checksum, and every user's unread summary.
void warmDerivedCaches(Storage& storage)
{
    // The results are thrown away. The calls are made only for their effect on the storage they
    // are given.
    TextMessageDao* messages = storage.textMessageDao();
    for (qint64 roomId = FirstRoomId; roomId < FirstRoomId + RoomCount; ++roomId) {
        messages->selectTextMessageIdToLastModifiedByRoomId(roomId);
        messages->selectDiscussionChartByRoomId(roomId);
        messages->selectUserIdsByRoomId(roomId);
        messages->selectTextMessagePages(roomId, PageSize);
    }
    for (qint64 userId = 1; userId <= UserCount; ++userId)
        messages->selectUnreadTextMessagesSummary(userId);
}

// Everything except the inserts is excluded from timing: the new temporary database, the users,
// rooms and warmed caches at the start, and the closing at the end. Iterations(1) runs it once for
// each batch size.
void BM_CreateMessagesThroughStorageCache(benchmark::State& state)
{
    ensureApplication();
    const qint64 batch = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::unique_ptr<StorageCache> cache(
            newStorageCacheImpl(new storage_impl::StorageImpl(dir.filePath("bench.db"))));
        createUsersAndRooms(*cache);
        warmDerivedCaches(*cache);
        TextMessageDao* messages = cache->textMessageDao();
        state.ResumeTiming();
        for (qint64 id = 1; id <= MessageCount; ++id) {
            messages->insertTextMessage(makeMessage(id));
            // The commit pass runs every batch inserts. For example, Arg(100) gives 1000 passes
            // over the 100000 messages.
            if (id % batch == 0)
                finishPass();
        }
        // This extra pass covers any batch size that does not divide MessageCount evenly.
        finishPass();
        state.PauseTiming();
        cache.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}
BENCHMARK(BM_CreateMessagesThroughStorageCache)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// SQLITE_TRANSIENT makes SQLite copy the text and the properties, because both byte arrays are
// locals that end when this function returns. The text is bound as a UTF-8 blob.
void bindMessage(sqlite3_stmt* statement, const TextMessage& m)
{
    const QByteArray text = m.text().toUtf8();
    const QByteArray properties = m.properties().toByteArray();
    sqlite3_bind_int64(statement, 1, m.textMessageId());
    sqlite3_bind_int64(statement, 2, m.userId());
    sqlite3_bind_int64(statement, 3, m.roomId());
    sqlite3_bind_int64(statement, 4, m.parentTextMessageId());
    sqlite3_bind_int(statement, 5, int(m.textMessageType().value()));
    sqlite3_bind_int(statement, 6, int(m.textMarkupType().value()));
    sqlite3_bind_blob(statement, 7, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement, 8, properties.constData(), int(properties.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 9, m.createdUtcMillis());
    sqlite3_bind_int64(statement, 10, m.lastModifiedUtcMillis());
}

void BM_CreateMessagesThroughBareStatements(benchmark::State& state)
{
    ensureApplication();
    const qint64 batch = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath("bench.db");
        {
            // The storage is built in its own scope so the schema and the users and rooms exist
            // and are closed before the raw connection opens.
            storage_impl::StorageImpl storage(path);
            createUsersAndRooms(storage);
        }
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // With foreign keys on, every insert is checked against the users and rooms created above.
        sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, InsertSql, -1, &insert, nullptr);
        state.ResumeTiming();
        for (qint64 id = 1; id <= MessageCount; ++id) {
            // A transaction begins at the first id of each batch: 1, 101, 201 and so on for batch
            // 100. The batch == 1 case is needed because id % 1 is always 0 and never 1.
            if (id % batch == 1 || batch == 1)
                sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr);
            bindMessage(insert, makeMessage(id));
            // A failed step only marks the run. The statement is still reset, so the next message
            // can be bound.
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            sqlite3_reset(insert);
            // The commit happens at the end of each batch, and also at the last id, which closes a
            // partial final batch.
            if (id % batch == 0 || id == MessageCount)
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * MessageCount);
}
BENCHMARK(BM_CreateMessagesThroughBareStatements)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

// One database of MessageCount messages, open through the cache (whose
// storage also serves the bare data-access reads) and through a second
// connection for the raw statement.
struct ReadSetup {
    // The read benchmarks share one setup, which is created once and never deleted. The database
    // and the connections therefore stay open for all of them.
    QTemporaryDir dir;
    StorageCache* cache = nullptr;
    Storage* bare = nullptr;
    sqlite3* raw = nullptr;
    sqlite3_stmt* latestPage = nullptr;
};

ReadSetup& readSetup()
{
    static ReadSetup* setup = [] {
        ensureApplication();
        auto* s = new ReadSetup;
        const QString path = s->dir.filePath("bench.db");
        s->bare = new storage_impl::StorageImpl(path);
        // The cache is layered over the same storage object that the bare benchmarks use. Both
        // read one database through one connection.
        s->cache = newStorageCacheImpl(s->bare);
        createUsersAndRooms(*s->bare);
        for (qint64 id = 1; id <= MessageCount; ++id) {
            // The rows are inserted through the bare storage, with a commit pass every 10000
            // messages and a final one after the last insert.
            s->bare->textMessageDao()->insertTextMessage(makeMessage(id));
            if (id % 10000 == 0)
                finishPass();
        }
        finishPass();
        // The read-only raw connection is opened after the final commit, so it sees all rows.
        sqlite3_open_v2(path.toUtf8().constData(), &s->raw, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_prepare_v2(s->raw, LatestPageSql, -1, &s->latestPage, nullptr);
        return s;
    }();
    return *setup;
}

void BM_LatestPageThroughStorageCache(benchmark::State& state)
{
    TextMessageDao* messages = readSetup().cache->textMessageDao();
    for (auto _ : state)
        benchmark::DoNotOptimize(messages->selectTextMessagesAfter(FirstRoomId, 0, PageSize));
}
BENCHMARK(BM_LatestPageThroughStorageCache)->Unit(benchmark::kMicrosecond);

void BM_LatestPageThroughDataAccessObject(benchmark::State& state)
{
    TextMessageDao* messages = readSetup().bare->textMessageDao();
    for (auto _ : state)
        benchmark::DoNotOptimize(messages->selectTextMessagesAfter(FirstRoomId, 0, PageSize));
}
BENCHMARK(BM_LatestPageThroughDataAccessObject)->Unit(benchmark::kMicrosecond);

// The same page as a client that already knows the room's ids asks for it:
// the ids from the room's index and the messages by id, both held in memory.
void BM_LatestPageByIdsThroughStorageCache(benchmark::State& state)
{
    TextMessageDao* messages = readSetup().cache->textMessageDao();
    for (auto _ : state) {
        const EntityIdToLastModifiedMap map = messages->selectTextMessageIdToLastModifiedByRoomId(FirstRoomId);
        // Taking the last PageSize keys of the room's index gives the 50 highest ids when the keys
        // come in ascending order.
        const QList<qint64> ids = map.keys().mid(map.size() - PageSize);
        benchmark::DoNotOptimize(messages->selectTextMessagesByTextMessageIds(ids));
    }
}
BENCHMARK(BM_LatestPageByIdsThroughStorageCache)->Unit(benchmark::kMicrosecond);

void BM_LatestPageByIdsThroughDataAccessObject(benchmark::State& state)
{
    TextMessageDao* messages = readSetup().bare->textMessageDao();
    for (auto _ : state) {
        const EntityIdToLastModifiedMap map = messages->selectTextMessageIdToLastModifiedByRoomId(FirstRoomId);
        const QList<qint64> ids = map.keys().mid(map.size() - PageSize);
        benchmark::DoNotOptimize(messages->selectTextMessagesByTextMessageIds(ids));
    }
}
BENCHMARK(BM_LatestPageByIdsThroughDataAccessObject)->Unit(benchmark::kMicrosecond);

// The page's rows through a bare prepared statement, columns read, no
// entities built.
void BM_LatestPageBareStatement(benchmark::State& state)
{
    // The one prepared statement is rebound on every iteration and reset after its rows are read,
    // so it can run again.
    sqlite3_stmt* statement = readSetup().latestPage;
    for (auto _ : state) {
        sqlite3_bind_int64(statement, 1, FirstRoomId);
        sqlite3_bind_int64(statement, 2, 0);
        sqlite3_bind_int(statement, 3, PageSize);
        qint64 sum = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Each of the first ten columns is read both as a byte count and as an integer. The
            // sum passed to DoNotOptimize keeps those reads from being dropped.
            for (int column = 0; column < 10; ++column)
                sum += sqlite3_column_bytes(statement, column) + sqlite3_column_int64(statement, column);
        }
        sqlite3_reset(statement);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_LatestPageBareStatement)->Unit(benchmark::kMicrosecond);

} // namespace
