#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine/UserSessionSnapshotEngine.h"
#include "engine_impl/EngineImpl.h"
#include "session/UserSessionSnapshot.h"
#include "storage_api/UserSessionSnapshotDao.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <TestUtil.h>

namespace {

UserSessionSnapshot snapshot(const char* sessionId, qint64 userId, ClientType clientType = ClientType::Unknown)
{
    return UserSessionSnapshot(QByteArray(sessionId), userId,
                               UserSessionSnapshotProperties(clientType, QStringLiteral("device-%1").arg(userId),
                                                             QString(), QByteArray("key"), true),
                               1000 + userId);
}

QList<UserSessionSnapshot> bySessionId(QList<UserSessionSnapshot> snapshots)
{
    std::sort(snapshots.begin(), snapshots.end(), [](const UserSessionSnapshot& a, const UserSessionSnapshot& b) {
        return a.userSessionId() < b.userSessionId();
    });
    return snapshots;
}

} // namespace

// The engine as the server runs it: over the storage cache, which wraps the
// SQLite storage; closing the engine closes the cache and the database.
class SessionSnapshotThroughCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        openEngine();
    }

    void TearDown() override { m_engine.reset(); }

    void openEngine()
    {
        auto* storage = new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
        m_engine.reset(new engine_impl::EngineImpl(newStorageCacheImpl(storage), nullptr));
    }

    void reopenEngine()
    {
        m_engine.reset();
        openEngine();
    }

    // The snapshots in the database file, read without cache or engine.
    QList<UserSessionSnapshot> storedSnapshots()
    {
        m_engine.reset();
        storage_impl::StorageImpl storage(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")));
        return bySessionId(storage.userSessionSnapshotDao()->selectAllUserSessionSnapshots());
    }

    void addUser(qint64 userId)
    {
        m_engine->userEngine()->createUser(User(userId, QStringLiteral("user%1").arg(userId), QString(),
                                                UserStatus::Active, false, UserProperties(), 1, 1));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<Engine> m_engine;
};

TEST_F(SessionSnapshotThroughCacheTest, ReplacingKeepsOnlySnapshotsOfExistingUsersAcrossAReopen)
{
    addUser(1);
    addUser(2);
    addUser(3);
    UserSessionSnapshotEngine* snapshots = m_engine->userSessionSnapshotEngine();
    snapshots->saveUserSessionSnapshot(snapshot("old-1", 1));
    snapshots->saveUserSessionSnapshot(snapshot("old-2", 2));
    m_engine->userEngine()->deleteUser(3);

    const QList<UserSessionSnapshot> replacement = {
        snapshot("s-c", 2, ClientType::Android),
        snapshot("s-deleted", 3),
        snapshot("s-a", 1, ClientType::Web),
        snapshot("s-never", 99),
        snapshot("s-b", 1, ClientType::LinuxDesktop),
    };
    m_engine->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(replacement);

    const QList<UserSessionSnapshot> expected = {replacement[2], replacement[4], replacement[0]};
    EXPECT_EQ(storedSnapshots(), expected);

    // Replacing with an empty list empties the table; replacing again fills it.
    openEngine();
    m_engine->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots({});
    EXPECT_TRUE(storedSnapshots().isEmpty());
    openEngine();
    m_engine->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots({replacement[0]});
    reopenEngine();
    EXPECT_EQ(m_engine->userSessionSnapshotEngine()->takeAllUserSessionSnapshots(),
              QList<UserSessionSnapshot>({replacement[0]}));
    EXPECT_TRUE(m_engine->userSessionSnapshotEngine()->takeAllUserSessionSnapshots().isEmpty());
    EXPECT_TRUE(storedSnapshots().isEmpty());
}
