// An administrator imports 10,000 users, each a member of 10 rooms, in one
// request, on the storage and cache the server runs on: the time the import
// and its commit take, the growth of the process's peak memory, and how long
// the main thread (which answers every client) keeps a ping waiting meanwhile:
// a thread asks it every 5 ms for an answer and records the round trips.
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "handlers/users/UserImport.h"
#include "engine_impl/EngineImpl.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "room/UserToRoomRelationSet.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"
#include "user/UserSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

constexpr int kImportedUsers = 10000;
constexpr int kRooms = 10;
// The first of these users is the administrator who moderates every room. The final check counts
// these users alongside the imported ones.
constexpr int kExistingUsers = 100;
constexpr int kPingIntervalMillis = 5;

// Creates one QCoreApplication on the first call; Qt allows only one per process.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "user_import_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The process's peak resident memory in KiB (VmHWM), after a reset when asked.
qint64 peakResidentKib()
{
    // Returns -1 when the file or the VmHWM line is missing. "VmHWM:   123456 kB" gives 123456.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void resetPeakResident()
{
    // Best effort: when clear_refs cannot be opened, nothing is reset, and the growth reported
    // later also counts the peak reached before the import.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

// Asks the main thread for an answer every few milliseconds and records how
// long each took to come back.
class MainThreadPinger : public QThread {
public:
    // Calls queued on the context object run only when the thread that owns it processes events.
    // Here that is the engine, created on the main thread.
    explicit MainThreadPinger(QObject* mainThreadContext) : m_context(mainThreadContext) {}

    void stop() { m_stop = true; }
    // Returns a copy. Read it only after wait(), since run() appends to the vector without a lock.
    std::vector<qint64> roundTripsMicros() const { return m_roundTrips; }

protected:
    void run() override
    {
        while (!m_stop) {
            QElapsedTimer timer;
            timer.start();
            // The thread polls in 50 µs sleeps, so round trips are resolved to about that step. A
            // ping cut off by stop() is not recorded.
            std::atomic<bool> answered = false;
            QMetaObject::invokeMethod(m_context, [&answered] { answered = true; }, Qt::QueuedConnection);
            while (!answered && !m_stop)
                QThread::usleep(50);
            if (answered)
                m_roundTrips.push_back(timer.nsecsElapsed() / 1000);
            // The 5 ms pause follows each answer, so pings start 5 ms plus one round trip apart,
            // and a blocked main thread yields one long sample rather than many.
            QThread::msleep(kPingIntervalMillis);
        }
    }

private:
    QObject* m_context;
    std::atomic<bool> m_stop = false;
    std::vector<qint64> m_roundTrips;
};

// Building a fresh database with 100 users and 10 rooms, and building the 10,000 records, runs
// with timing paused. The timed part is only importUsers and the event pass that commits its
// writes.
void BM_ImportTenThousandUsersInTenRooms(benchmark::State& state)
{
    application();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto* storage = new storage_impl::StorageImpl(dir.filePath(QStringLiteral("bench.db")));
        Engine* engine = new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr);
        qint64 firstUserId = -1;
        // Ids come from nextUserId, following the engine's own numbering. The first id is kept for
        // the administrator, the only user created with the flag set (i == 0).
        for (int i = 0; i < kExistingUsers; ++i) {
            const qint64 userId = engine->userEngine()->nextUserId();
            if (firstUserId == -1)
                firstUserId = userId;
            engine->userEngine()->createUser(User(userId, QStringLiteral("existing%1").arg(i),
                                                  User::hashPassword(QStringLiteral("pw")), UserStatus::Active, i == 0,
                                                  UserProperties(), 1, 1));
        }
        // Each room is moderated by the first existing user, the administrator.
        FlatSet<qint64> roomIds;
        UserToRoomRelationProperties moderator;
        moderator.m_isModerator = true;
        // Each room starts with one member, the administrator as moderator. After the import the
        // last room should hold 10,001 members.
        for (int room = 0; room < kRooms; ++room) {
            const qint64 roomId = engine->roomEngine()->nextRoomId();
            engine->roomEngine()->createRoom(
                Room(roomId, RoomType::Public, QStringLiteral("room%1").arg(room), RoomProperties(), 1, 1),
                UserToRoomRelationSet({UserToRoomRelation(firstUserId, roomId, moderator)}));
            roomIds.insert(roomId);
        }
        QList<client_server_protocol::UserToImport> records;
        for (int i = 0; i < kImportedUsers; ++i) {
            UserProperties properties;
            properties.m_firstName = QStringLiteral("First%1").arg(i);
            properties.m_emailAddresses = {QStringLiteral("user%1@example.org").arg(i)};
            // Every record names all ten rooms, giving 100,000 memberships in total.
            records.append(client_server_protocol::UserToImport(QStringLiteral("Imported%1").arg(i),
                                                                QStringLiteral("Passw0rd!%1").arg(i),
                                                                UserStatus::Active, false, properties, roomIds,
                                                                FlatSet<qint64>()));
        }
        // Events queued during setup are handled first, so their work is done before the peak is
        // reset and the pinger starts.
        QCoreApplication::processEvents();
        resetPeakResident();
        const qint64 peakBefore = peakResidentKib();
        MainThreadPinger pinger(engine);
        pinger.start();
        QThread::msleep(50);
        state.ResumeTiming();

        network_message_processor_impl::importUsers(records, engine);
        // The storage commits the pass's writes on the next pass.
        QCoreApplication::processEvents();

        state.PauseTiming();
        QThread::msleep(50);
        // The pass before stop() answers pings queued during the import so their round trips are
        // recorded. The pass after wait() runs any call queued while the thread was stopping.
        QCoreApplication::processEvents();
        pinger.stop();
        pinger.wait();
        QCoreApplication::processEvents();
        std::vector<qint64> roundTrips = pinger.roundTripsMicros();
        std::sort(roundTrips.begin(), roundTrips.end());
        if (!roundTrips.empty()) {
            // Percentiles are indexes into the sorted samples: with 200 samples, p50 is element
            // 100 and p99 is element 198.
            state.counters["ping_p50_ms"] = double(roundTrips[roundTrips.size() / 2]) / 1000.0;
            state.counters["ping_p99_ms"] = double(roundTrips[roundTrips.size() * 99 / 100]) / 1000.0;
            state.counters["ping_max_ms"] = double(roundTrips.back()) / 1000.0;
        }
        // Growth is the new peak minus the peak just after the reset, converted to MiB; 262,144
        // KiB more is 256 MiB.
        state.counters["peak_rss_growth_MiB"] = double(peakResidentKib() - peakBefore) / 1024.0;
        state.counters["peak_rss_MiB"] = double(peakResidentKib()) / 1024.0;
        // Expects 10,100 users in all and 10,001 members in the last room (10,000 imported plus
        // the administrator). Anything else marks the run as an error.
        if (engine->userEngine()->getAllUsers().size() != kExistingUsers + kImportedUsers
            || engine->userEngine()->getUserIdsByRoomId(roomIds.values().last()).size() != kImportedUsers + 1)
            state.SkipWithError("not every user or membership was imported");
        // The engine is deleted before the QTemporaryDir leaves scope and removes the database
        // directory.
        delete engine;
        state.ResumeTiming();
    }
    // Items are imported users, so the items rate reads as users imported per second of the timed
    // part.
    state.SetItemsProcessed(state.iterations() * kImportedUsers);
}

} // namespace

// UseRealTime reports wall time, which includes waits as well as CPU. One iteration is enough
// because each builds its own fresh database.
BENCHMARK(BM_ImportTenThousandUsersInTenRooms)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
