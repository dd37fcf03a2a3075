// The permission check every sent message passes, and the users-to-rooms
// chart, on the storage cache and the engine as the server runs them.
//  - BM_SendMessageCheck/N: build and read the watcher that guards sending a
//    message, for a member of a 200-member public room holding N messages.
//    Its cost must not depend on N.
//  - BM_UsersToRoomsChart: the chart of a member of 10 rooms and of an
//    administrator, among 1,000 users in 100 rooms.
//  - BM_RoomDisplayNamesOnJoin/N: one user joins a public room without a
//    name whose N members all hold its display name; the names watcher
//    refreshes them all.
#include "engine/Engine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_helpers/RoomsDisplayNamesWatcher.h"
#include "engine_helpers/UsersToRoomsChartBuilder.h"
#include "engine_impl/EngineImpl.h"
#include "pages/UsersToRoomsChart.h"
#include "permission_watchers/MessagePermissionWatchers.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "storage_api/RoomDao.h"
#include "storage_api/TextMessageDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "permission_watchers_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A database filled straight through the storage, then opened as the server
// opens it: the storage cache over the storage, the engine over the cache.
class BenchDatabase {
public:
    BenchDatabase()
    {
        application();
        m_storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("bench.db")));
    }
    ~BenchDatabase() { delete m_engine; }

    void addUser(qint64 userId, bool isAdmin)
    {
        m_storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                                       UserStatus::Active, isAdmin, UserProperties(), 1, userId));
    }

    void addPublicRoom(qint64 roomId, const QList<qint64>& memberIds)
    {
        addPublicRoom(roomId, memberIds, QStringLiteral("room%1").arg(roomId));
    }

    void addPublicRoom(qint64 roomId, const QList<qint64>& memberIds, const QString& roomName)
    {
        m_storage->roomDao()->insertOrReplaceRoom(
            Room(roomId, RoomType::Public, roomName, RoomProperties(), 1, roomId));
        for (qint64 userId : memberIds)
            m_storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
                UserToRoomRelation(userId, roomId, UserToRoomRelationProperties()));
    }

    void addTextMessages(qint64 roomId, qint64 firstId, int count, qint64 authorId)
    {
        TextMessageDao* dao = m_storage->textMessageDao();
        for (int i = 0; i < count; ++i) {
            dao->insertTextMessage(TextMessage(firstId + i, authorId, roomId, 0, TextMessageType::Regular,
                                               TextMarkupType::TextPlain, QStringLiteral("message %1").arg(i),
                                               TextMessageProperties(), 1000 + i, 1000 + i));
            if (i % 1000 == 999)
                QCoreApplication::processEvents(); // one write transaction per event-loop pass
        }
    }

    Engine* open()
    {
        QCoreApplication::processEvents();
        m_engine = new engine_impl::EngineImpl(newStorageCacheImpl(m_storage), nullptr);
        return m_engine;
    }

    Engine* engine() const { return m_engine; }

private:
    QTemporaryDir m_dir;
    storage_impl::StorageImpl* m_storage = nullptr;
    Engine* m_engine = nullptr;
};

constexpr qint64 kRoomMembers = 200;
constexpr qint64 kSendRoomId = 1;

// One database per message count, kept for the repetitions.
Engine* sendMessageEngine(int messageCount)
{
    application(); // before the databases, so that they go first at exit
    static std::map<int, std::unique_ptr<BenchDatabase>> databases;
    std::unique_ptr<BenchDatabase>& database = databases[messageCount];
    if (!database) {
        database = std::make_unique<BenchDatabase>();
        QList<qint64> members;
        for (qint64 userId = 1; userId <= kRoomMembers; ++userId) {
            database->addUser(userId, false);
            members.append(userId);
        }
        database->addPublicRoom(kSendRoomId, members);
        database->addTextMessages(kSendRoomId, 1, messageCount, 2);
        database->open();
    }
    return database->engine();
}

void BM_SendMessageCheck(benchmark::State& state)
{
    Engine* engine = sendMessageEngine(int(state.range(0)));
    const qint64 memberId = kRoomMembers / 2;
    for (auto _ : state) {
        const CreateTextMessagePermissionWatcher watcher(kSendRoomId, false, memberId, engine, nullptr);
        const bool granted = watcher.permission().isGranted();
        benchmark::DoNotOptimize(granted);
        if (!granted)
            state.SkipWithError("the member was refused");
    }
    state.SetItemsProcessed(state.iterations());
}

constexpr qint64 kChartUsers = 1000;
constexpr qint64 kChartRooms = 100;
constexpr qint64 kChartAdminId = kChartUsers + 1;

// Every user belongs to 10 rooms drawn at random (fixed seed), so a room
// has about 100 members and a user shares rooms with some 650 others; every
// room has 10 messages by two of its members.
Engine* chartEngine()
{
    application();
    static std::unique_ptr<BenchDatabase> database;
    if (!database) {
        database = std::make_unique<BenchDatabase>();
        std::mt19937 random(42);
        std::uniform_int_distribution<qint64> anyRoom(1, kChartRooms);
        QMap<qint64, QList<qint64>> membersByRoom;
        for (qint64 userId = 1; userId <= kChartUsers; ++userId) {
            database->addUser(userId, false);
            QSet<qint64> rooms;
            while (rooms.size() < 10)
                rooms.insert(anyRoom(random));
            for (qint64 roomId : rooms)
                membersByRoom[roomId].append(userId);
        }
        database->addUser(kChartAdminId, true);
        qint64 nextMessageId = 1;
        for (auto it = membersByRoom.cbegin(); it != membersByRoom.cend(); ++it) {
            database->addPublicRoom(it.key(), it.value());
            database->addTextMessages(it.key(), nextMessageId, 5, it.value().first());
            database->addTextMessages(it.key(), nextMessageId + 5, 5, it.value().last());
            nextMessageId += 10;
        }
        database->open();
    }
    return database->engine();
}

void BM_UsersToRoomsChart(benchmark::State& state)
{
    Engine* engine = chartEngine();
    const qint64 userId = state.range(0) ? kChartAdminId : 1;
    qint64 users = 0;
    for (auto _ : state) {
        const UsersToRoomsChart chart = UsersToRoomsChartBuilder(userId, engine).build();
        users = chart.userIdToLastModifiedPairs().size();
        benchmark::DoNotOptimize(users);
    }
    state.counters["users"] = double(users);
    state.SetItemsProcessed(state.iterations());
}


constexpr qint64 kNamelessRoomId = 1;

void BM_RoomDisplayNamesOnJoin(benchmark::State& state)
{
    const qint64 memberCount = state.range(0);
    BenchDatabase database;
    QList<qint64> members;
    for (qint64 userId = 1; userId <= memberCount; ++userId) {
        database.addUser(userId, false);
        members.append(userId);
    }
    database.addPublicRoom(kNamelessRoomId, members, QString());
    // Users enough to join once per iteration, and more.
    const qint64 joinerCount = 1000;
    for (qint64 userId = memberCount + 1; userId <= memberCount + joinerCount; ++userId)
        database.addUser(userId, false);
    Engine* engine = database.open();
    RoomsDisplayNamesWatcher* names = RoomsDisplayNamesWatcher::instance(engine);
    for (qint64 userId : members)
        names->roomDisplayName(kNamelessRoomId, userId);

    qint64 joinerId = memberCount;
    for (auto _ : state) {
        if (++joinerId > memberCount + joinerCount) {
            state.SkipWithError("out of joiners");
            break;
        }
        engine->userToRoomRelationEngine()->createUserToRoomRelation(
            UserToRoomRelation(joinerId, kNamelessRoomId, UserToRoomRelationProperties()));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SendMessageCheck)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
// 0: a member of 10 rooms, 1: an administrator in no room (every user).
BENCHMARK(BM_UsersToRoomsChart)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoomDisplayNamesOnJoin)->Arg(100)->Arg(1000)->Iterations(10)->Unit(benchmark::kMicrosecond);
