// Sessions kept across a restart of the real server binary: the snapshots a
// previous run left are restored when they have not expired, saved again
// with the restore as their last access, and left in place at shutdown.
#include "ServerProcess.h"

#include "engine/UserEngine.h"
#include "engine/UserSessionSnapshotEngine.h"
#include "engine_impl/EngineImpl.h"
#include "session/UserSessionSnapshot.h"
#include "storage_cache/StorageCache.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using talmex_server_app_test::ServerProcess;

// Sixty thousand milliseconds. The snapshot ages below are built from it, so that 29 minutes falls
// inside the 1800-second session timeout each server run gets and 31 minutes falls past it.
constexpr qint64 kMinuteMillis = 60 * 1000;

// Each test gets its own temporary directory holding the storage directory and the data home, so
// tests never see one another's database. A test writes and reads the database through its own
// engine only between server runs.
class SessionRestartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp ends the test before any path under an unusable directory is used.
        ASSERT_TRUE(m_dir.isValid());
        // The storage directory exists before the test's engine or the server opens the database
        // file in it.
        ASSERT_TRUE(QDir().mkpath(storage()));
    }

    QString storage() const { return m_dir.filePath(QStringLiteral("storage")); }
    // Passed to every ServerProcess of a test, so successive runs share it.
    QString dataHome() const { return m_dir.filePath(QStringLiteral("xdg")); }

    // The database as the server keeps it, opened while no server runs.
    std::unique_ptr<Engine> openEngine() const
    {
        // The file name is the one the server uses under --storage-dir, so this engine reads and
        // writes the rows the server restores. Callers open it only in a scope that ends before
        // the next server start, or after the last server has quit.
        auto* storageImpl =
            new storage_impl::StorageImpl(storage() + QStringLiteral("/talmex_server_database_v9.db"));
        return std::make_unique<engine_impl::EngineImpl>(newStorageCacheImpl(storageImpl), nullptr);
    }

    // Starts the server, waits for its restore (or another line) and quits it
    // in order.
    void runServerOnce(const QString& expectedRestoreLine, const QStringList& extraArguments = {})
    {
        ServerProcess server(dataHome());
        // Port 0 lets the system pick a free port. The timeout of 1800 seconds is what makes a
        // 31-minute-old web snapshot expire while a 29-minute-old one survives. Extra arguments go
        // after the fixed ones.
        server.start(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                 QStringLiteral("--storage-dir"), storage(), QStringLiteral("--web-api-session-timeout"),
                                 QStringLiteral("1800")}
                     + extraArguments);
        // Binding is given two minutes. The expected line is awaited only once the server listens,
        // and the full output is printed on failure.
        ASSERT_TRUE(server.waitForOutput(QStringLiteral("Successfully bound to 127.0.0.1:"), 120000))
            << server.output().toStdString();
        ASSERT_TRUE(server.waitForOutput(expectedRestoreLine)) << server.output().toStdString();
        // An exit code of 0 shows the shutdown ran in order. The next run and the checks after it
        // rely on what that shutdown leaves in the database.
        EXPECT_EQ(server.terminate(), 0) << server.output().toStdString();
    }

    // Reads the session ids now stored, through a fresh engine on the file. Call it only while no
    // server runs.
    QList<QByteArray> storedSessionIds() const
    {
        QList<QByteArray> ids;
        for (const UserSessionSnapshot& snapshot : openEngine()->userSessionSnapshotEngine()->takeAllUserSessionSnapshots())
            ids.append(snapshot.userSessionId());
        return ids;
    }

    QTemporaryDir m_dir;
};

// Builds a snapshot whose id is the last-access time followed by the client type name, padded with
// dots to 32 bytes: 1000 and Web give "1000Web" and 25 dots. Snapshots that differ in time or
// client type thus get different ids, which the first test's four snapshots rely on.
UserSessionSnapshot snapshotOf(qint64 userId, ClientType clientType, const QString& deviceToken,
                               qint64 lastAccessedUtcMillis)
{
    return UserSessionSnapshot(
        QByteArray::number(lastAccessedUtcMillis).append(clientType.name().toUtf8()).leftJustified(32, '.'), userId,
        UserSessionSnapshotProperties(clientType, deviceToken, deviceToken, QByteArray("push key"), false),
        lastAccessedUtcMillis);
}

} // namespace

TEST_F(SessionRestartTest, RestartedServerRestoresTheSessionsThatHaveNotExpired)
{
    // Taken before any snapshot exists, so a last access set at restore is at least this value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    UserSessionSnapshot recentWeb;
    UserSessionSnapshot staleWeb;
    UserSessionSnapshot phone;
    UserSessionSnapshot desktop;
    {
        std::unique_ptr<Engine> engine = openEngine();
        UserEngine* users = engine->userEngine();
        const qint64 userId = users->nextUserId();
        users->createUser(User(userId, QStringLiteral("alice"), User::hashPassword(QStringLiteral("secret")),
                               UserStatus::Active, false, UserProperties(), 1, 1));
        // Set against the 30-minute timeout: this one, 29 minutes old, is kept, while the next, 31
        // minutes old, has expired.
        recentWeb = snapshotOf(userId, ClientType::Web, QString(), before - 29 * kMinuteMillis);
        staleWeb = snapshotOf(userId, ClientType::Web, QString(), before - 31 * kMinuteMillis);
        phone = snapshotOf(userId, ClientType::iOS, QStringLiteral("device"), before - 2 * kMinuteMillis);
        // Of the four, the test expects only the recent web snapshot and the phone one to be
        // restored. This desktop snapshot, though only a minute old, is not among them.
        desktop = snapshotOf(userId, ClientType::Windows, QString(), before - kMinuteMillis);
        for (const UserSessionSnapshot& snapshot : {recentWeb, staleWeb, phone, desktop})
            engine->userSessionSnapshotEngine()->saveUserSessionSnapshot(snapshot);
    }

    runServerOnce(QStringLiteral("2 UserSession-s restored from UserSessionSnapshot-s."));
    // The restored sessions were saved again and the shutdown left them: a
    // second start restores the same two.
    runServerOnce(QStringLiteral("2 UserSession-s restored from UserSessionSnapshot-s."));

    std::unique_ptr<Engine> engine = openEngine();
    QMap<QByteArray, UserSessionSnapshot> stored;
    for (const UserSessionSnapshot& snapshot : engine->userSessionSnapshotEngine()->takeAllUserSessionSnapshots())
        stored.insert(snapshot.userSessionId(), snapshot);
    // QMap keys come back sorted, so the expected list orders the two ids with min and max instead
    // of relying on save order.
    EXPECT_EQ(stored.keys(), QList<QByteArray>({std::min(recentWeb.userSessionId(), phone.userSessionId()),
                                               std::max(recentWeb.userSessionId(), phone.userSessionId())}));
    // Their time-out starts at the restore.
    EXPECT_GE(stored.value(recentWeb.userSessionId()).lastAccessedByClientUtcMillis(), before);
    // The restore and the save after it leave the phone's properties unchanged.
    EXPECT_EQ(stored.value(phone.userSessionId()).properties(), phone.properties());
}

// A phone session kept for a user whose status or password then changes
// does not come back: the change takes the user's snapshots along, also
// when the password is reset from the command line before the server starts.
TEST_F(SessionRestartTest, AChangedUserLeavesNoSessionToRestore)
{
    // All three snapshots are fresh, so only the user changes below decide which ones survive.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QMap<QString, UserSessionSnapshot> phones;
    {
        std::unique_ptr<Engine> engine = openEngine();
        UserEngine* users = engine->userEngine();
        for (const QString& name : {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}) {
            const qint64 userId = users->nextUserId();
            users->createUser(User(userId, name, User::hashPassword(name + QStringLiteral("-secret")),
                                   UserStatus::Active, false, UserProperties(), 1, 1));
            // The id is 32 copies of the name's first letter, giving distinct ids "aaa…", "bbb…"
            // and "ccc…" for the three users.
            const UserSessionSnapshot phone(QByteArray(32, name.at(0).toLatin1()), userId,
                                            UserSessionSnapshotProperties(ClientType::Android, QStringLiteral("device"),
                                                                          QString(), QByteArray(), false),
                                            now);
            engine->userSessionSnapshotEngine()->saveUserSessionSnapshot(phone);
            phones.insert(name, phone);
        }
        const User bob = users->getUserByUserName(QStringLiteral("bob"));
        // Only bob's status changes, to Suspended. His name, hash and properties are copied from
        // the stored user.
        users->updateUser(User(bob.userId(), bob.userName(), bob.passwordHash(), UserStatus::Suspended, false,
                               bob.properties(), 1, 2));
        const User carol = users->getUserByUserName(QStringLiteral("carol"));
        // Only carol's password hash changes; her status stays as stored.
        users->updateUser(User(carol.userId(), carol.userName(), User::hashPassword(QStringLiteral("reset")),
                               carol.status(), false, carol.properties(), 1, 2));
    }

    // Alice is the only unchanged user, so one session is restored and only her id stays stored.
    runServerOnce(QStringLiteral("1 UserSession-s restored from UserSessionSnapshot-s."));
    EXPECT_EQ(storedSessionIds(), QList<QByteArray>{phones.value(QStringLiteral("alice")).userSessionId()});

    // The restored snapshot was saved again; the shell's reset ends it.
    {
        std::unique_ptr<Engine> engine = openEngine();
        // Saving alice's snapshot again after the read above makes sure one is stored when the
        // reset runs, so the empty result at the end comes from the reset.
        engine->userSessionSnapshotEngine()->saveUserSessionSnapshot(phones.value(QStringLiteral("alice")));
    }
    // The password change is passed as extra arguments to a normal start. The run waits for its
    // success line in place of a restore line, then quits.
    runServerOnce(QStringLiteral("Successfully updated password of user: alice"),
                  {QStringLiteral("--change-password"), QStringLiteral("--username"), QStringLiteral("alice"),
                   QStringLiteral("--password"), QStringLiteral("alice-new-secret")});
    EXPECT_EQ(storedSessionIds(), QList<QByteArray>());
}
