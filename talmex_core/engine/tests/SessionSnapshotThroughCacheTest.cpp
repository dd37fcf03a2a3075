/*
 * Runs the engine over a storage cache that wraps SQLite storage in a temporary directory, and
 * checks the user session snapshots as they are stored in the database file. Tests write through
 * the engine. storedSnapshots then closes the engine and reads the file directly with a bare
 * StorageImpl, so what is compared has passed through the cache and been written out. After that
 * call m_engine is empty, so a test must call openEngine again before it writes. Snapshots are
 * compared after sorting by session id.
 */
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
#include <functional>
#include <memory>

#include <TestUtil.h>

namespace {

// Builds a snapshot whose device name and last argument, 1000 + userId, derive from the user id.
// The tests rely on two calls with the same arguments comparing equal.
UserSessionSnapshot snapshot(const char* sessionId, qint64 userId, ClientType clientType = ClientType::Unknown)
{
    return UserSessionSnapshot(QByteArray(sessionId), userId,
                               UserSessionSnapshotProperties(clientType, QStringLiteral("device-%1").arg(userId),
                                                             QString(), QByteArray("key"), true),
                               1000 + userId);
}

// Sorts a copy by session id, so comparisons do not depend on the order in which the storage
// returns rows.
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

    // Destroys the engine, closing the cache and the database, while the temporary directory still
    // exists.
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
        // Closing the engine first closes the cache and the database, so the bare storage reads
        // the file as written. m_engine stays empty until openEngine.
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
    // User 3 is deleted before the replacement.
    m_engine->userEngine()->deleteUser(3);

    const QList<UserSessionSnapshot> replacement = {
        snapshot("s-c", 2, ClientType::Android),
        snapshot("s-deleted", 3),
        snapshot("s-a", 1, ClientType::Web),
        snapshot("s-never", 99),
        snapshot("s-b", 1, ClientType::LinuxDesktop),
    };
    // The replacement also holds snapshots for the deleted user 3 and for user 99, who never
    // existed.
    m_engine->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(replacement);

    // Only users 1 and 2 keep snapshots, sorted as s-a, s-b, s-c. The earlier old-1 and old-2 are
    // gone.
    const QList<UserSessionSnapshot> expected = {replacement[2], replacement[4], replacement[0]};
    EXPECT_EQ(storedSnapshots(), expected);

    // Replacing with an empty list empties the table; replacing again fills it.
    openEngine();
    m_engine->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots({});
    EXPECT_TRUE(storedSnapshots().isEmpty());
    openEngine();
    m_engine->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots({replacement[0]});
    // Reopening shows that the single snapshot is stored in the file.
    reopenEngine();
    // takeAll returns the stored snapshots and removes them, so the second take is empty and so is
    // the file.
    EXPECT_EQ(m_engine->userSessionSnapshotEngine()->takeAllUserSessionSnapshots(),
              QList<UserSessionSnapshot>({replacement[0]}));
    EXPECT_TRUE(m_engine->userSessionSnapshotEngine()->takeAllUserSessionSnapshots().isEmpty());
    EXPECT_TRUE(storedSnapshots().isEmpty());
}

// A change that ends a user's sessions takes the user's snapshots along in
// the same write; a profile change keeps them. A user who is not Active gets
// none saved again.
TEST_F(SessionSnapshotThroughCacheTest, AChangeThatEndsSessionsDropsTheirSnapshots)
{
    // Each case names a session, the change applied to its user, and whether that user's snapshot
    // survives.
    struct Case {
        const char* m_sessionId;
        std::function<User(const User&)> m_change;
        bool m_isKept;
    };
    // Rebuilds a user with a new name, hash, status and nickname, keeping the id, the admin flag
    // and the other properties.
    const auto with = [](const User& user, const QString& name, const QString& hash, UserStatus status,
                         const QString& nickname) {
        UserProperties properties = user.properties();
        properties.m_nickname = nickname;
        return User(user.userId(), name, hash, status, user.isAdmin(), properties, 1, 2);
    };
    const QList<Case> cases = {
        {"profile", [&](const User& u) { return with(u, u.userName(), u.passwordHash(), u.status(), "Nick"); }, true},
        {"password", [&](const User& u) { return with(u, u.userName(), "new hash", u.status(), QString()); }, false},
        {"suspension", [&](const User& u) { return with(u, u.userName(), u.passwordHash(), UserStatus::Suspended, QString()); }, false},
        {"name", [&](const User& u) { return with(u, u.userName() + "x", u.passwordHash(), u.status(), QString()); }, false},
    };
    UserSessionSnapshotEngine* snapshots = m_engine->userSessionSnapshotEngine();
    QList<UserSessionSnapshot> expected;
    // User i + 1 gets the session of case i. Only the kept cases enter expected.
    for (qsizetype i = 0; i < cases.size(); ++i) {
        addUser(i + 1);
        snapshots->saveUserSessionSnapshot(snapshot(cases[i].m_sessionId, i + 1));
        if (cases[i].m_isKept)
            expected.append(snapshot(cases[i].m_sessionId, i + 1));
    }
    // All snapshots are saved before any change, so each change hits a user who has a stored
    // snapshot.
    for (qsizetype i = 0; i < cases.size(); ++i)
        m_engine->userEngine()->updateUser(cases[i].m_change(m_engine->userEngine()->getUserByUserId(i + 1)));
    // The suspended user's session, saved once more, stays out.
    snapshots->saveUserSessionSnapshot(snapshot("suspension", 3));
    EXPECT_EQ(storedSnapshots(), bySessionId(expected));

    // storedSnapshots left the engine closed.
    openEngine();
    // Replacing filters by status too: the snapshot of suspended user 3 is dropped and user 1's is
    // kept.
    m_engine->userSessionSnapshotEngine()->replaceAllUserSessionSnapshots(
        {snapshot("profile", 1), snapshot("suspension", 3)});
    EXPECT_EQ(storedSnapshots(), QList<UserSessionSnapshot>{snapshot("profile", 1)});
}
