// What posting one text message costs the main thread in its handler: the
// answer to a CreateTextMessageRequest of 100 characters from one of 50
// members of a public room, through the engine on the storage cache as the
// server runs them (the permission check and the fan-out to connections are
// measured elsewhere). The event loop runs every 64 posts, so the writes are
// committed in batches as in a busy pass of the server.
#include "engine/Engine.h"
#include "engine_impl/EngineImpl.h"
#include "handlers/text_messages/TextMessageWriting.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "storage_api/RoomDao.h"
#include "storage_api/UserDao.h"
#include "storage_api/UserToRoomRelationDao.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

namespace csp = client_server_protocol;

constexpr qint64 kPostingUsers = 50;
constexpr qint64 kPostingRoomId = 1;
constexpr int kPostsPerPass = 64;

QCoreApplication& postingBenchApplication()
{
    static int argc = 1;
    static char name[] = "text_message_posting_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void BM_PostTextMessage(benchmark::State& state)
{
    postingBenchApplication();
    QTemporaryDir dir;
    auto* storage = new storage_impl::StorageImpl(dir.filePath(QStringLiteral("bench.db")));
    storage->roomDao()->insertOrReplaceRoom(
        Room(kPostingRoomId, RoomType::Public, QStringLiteral("room"), RoomProperties(), 1, 1));
    for (qint64 userId = 1; userId <= kPostingUsers; ++userId) {
        storage->userDao()->insertOrReplaceUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                                     UserStatus::Active, false, UserProperties(), 1, 1));
        storage->userToRoomRelationDao()->insertOrReplaceUserToRoomRelation(
            UserToRoomRelation(userId, kPostingRoomId, UserToRoomRelationProperties()));
    }
    QCoreApplication::processEvents();
    Engine* engine = new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr);

    qint64 posts = 0;
    for (auto _ : state) {
        const network_message_processor_impl::HandlerScope scope{engine, 1 + posts % kPostingUsers, nullptr};
        const auto response = network_message_processor_impl::answer(
            scope, csp::CreateTextMessageRequest(qint32(posts), kPostingRoomId, 0, TextMessageType::Regular,
                                                 TextMarkupType::TextPlain, QString(100, QLatin1Char('x')),
                                                 QByteArray()));
        benchmark::DoNotOptimize(response->createdTextMessageId());
        if (++posts % kPostsPerPass == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    state.SetItemsProcessed(posts);
    delete engine;
}
BENCHMARK(BM_PostTextMessage)->MinTime(2.0);

} // namespace
