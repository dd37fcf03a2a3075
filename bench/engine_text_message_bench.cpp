// One user posts 100,000 messages into a room of 50 members: through the
// text message engine (with a consumer that counts the events) and, for
// comparison, straight through the storage. The ratio of the two rates is
// the engine's overhead per message.
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/TextMessageEngine.h"
#include "engine/UserEngine.h"
#include "engine_events/EngineEvent.h"
#include "engine_impl/EngineImpl.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_api/TextMessageDao.h"
#include "storage_impl/StorageImpl.h"
#include "text_message/TextMessage.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Posts per timed iteration; SetItemsProcessed multiplies the iteration count by it, so the
// reported items rate is messages per second.
constexpr int kMessages = 100000;
// Users 1 to kMembers all join the one room; user 1 is the sender in both benchmarks.
constexpr int kMembers = 50;
constexpr qint64 kRoomId = 1;
// Production commits once per event-loop pass; the benchmark lets a pass end
// every so many messages.
constexpr int kMessagesPerPass = 1000;

// Made on the first call and kept for the whole process, so every Setup of both benchmarks shares
// one application; argc and argv are static because QCoreApplication keeps referring to them.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "engine_text_message_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A fresh database with the room and its members.
struct Setup {
    QTemporaryDir dir;
    storage_impl::StorageImpl* storage;
    Engine* engine;
    int events = 0;

    // Users and room go through the engine. The one event-loop pass handles what that setup
    // queued, and the counter is then reset so that only the posted messages are counted.
    Setup()
    {
        application();
        storage = new storage_impl::StorageImpl(dir.filePath(QStringLiteral("bench.db")));
        engine = new engine_impl::EngineImpl(storage, nullptr);
        // Counts every engine event; BM_PostThroughEngine fails the run unless the count equals
        // kMessages afterwards.
        QObject::connect(engine, &Engine::engineEvent, engine, [this](const EngineEvent&) { ++events; });
        QList<UserToRoomRelation> relations;
        for (qint64 userId = 1; userId <= kMembers; ++userId) {
            engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                                  UserStatus::Active, false, UserProperties(), 1, 1));
            relations.append(UserToRoomRelation(userId, kRoomId, UserToRoomRelationProperties()));
        }
        engine->roomEngine()->createRoom(Room(kRoomId, RoomType::Public, QStringLiteral("bench"), RoomProperties(), 1, 1),
                                         UserToRoomRelationSet(relations));
        QCoreApplication::processEvents();
        events = 0;
    }
    ~Setup() { delete engine; }
};

void BM_PostThroughEngine(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the database, users and room happens with the clock paused, so each iteration
        // times only the posts on a fresh database.
        state.PauseTiming();
        Setup setup;
        state.ResumeTiming();
        for (int i = 0; i < kMessages; ++i) {
            setup.engine->textMessageEngine()->createTextMessage(1, kRoomId, 0, TextMessageType::Regular,
                                                                 TextMarkupType::TextPlain,
                                                                 QStringLiteral("message %1").arg(i),
                                                                 TextMessageProperties());
            // With kMessagesPerPass at 1000, passes end after i = 999, 1999, ..., 99999: 100
            // passes for 100,000 messages.
            if (i % kMessagesPerPass == kMessagesPerPass - 1)
                QCoreApplication::processEvents();
        }
        // One more pass delivers any events still queued, so the count is complete before the
        // comparison.
        QCoreApplication::processEvents();
        if (setup.events != kMessages)
            state.SkipWithError("event count differs from message count");
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_PostThroughStorageOnly(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Setup setup;
        TextMessageDao* dao = setup.storage->textMessageDao();
        state.ResumeTiming();
        for (int i = 0; i < kMessages; ++i) {
            // The storage path fills by hand what the message carries: the send time as both
            // timestamps, the last-edited time, and a read mark of sender 1 at the same moment.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            TextMessageProperties properties;
            properties.m_lastEditedUtcMillis = now;
            properties.m_textMessageReadTimestamps.insert(1, now);
            dao->insertTextMessage(TextMessage(dao->nextTextMessageId(), 1, kRoomId, 0, TextMessageType::Regular,
                                               TextMarkupType::TextPlain, QStringLiteral("message %1").arg(i),
                                               properties, now, now));
            if (i % kMessagesPerPass == kMessagesPerPass - 1)
                QCoreApplication::processEvents();
        }
        // A final pass, as in the engine benchmark, so both timings end the same way.
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

} // namespace

// One iteration each, 100,000 messages per run; the storage-only rate is registered first.
BENCHMARK(BM_PostThroughStorageOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PostThroughEngine)->Unit(benchmark::kMillisecond)->Iterations(1);
