/*
 * Checks the preserver that keeps one snapshot row per qualifying user session in the
 * USER_SESSION_SNAPSHOT table. A row is written when a session is created, rewritten when its
 * tokens or key change, and deleted when it ends. The whole table is replaced by a full save every
 * minute and read back at start-up, where expired, id-less and repeated rows are dropped. To force
 * failed writes, tests open the same database file through raw sqlite3 and hold an exclusive
 * transaction, as another process would. They then check the retries and the log lines the
 * preserver writes. The fixture uses a 30-minute web time-out.
 */
#include "SessionServerFixture.h"

#include "EngineEventHandler.h"
#include "TalmexServer.h"
#include "TestUtil.h"
#include "engine/Engine.h"
#include "engine/UserEngine.h"
#include "engine/UserSessionSnapshotEngine.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "session/UserSessionPreserver.h"
#include "session/UserSessionSnapshot.h"
#include "user/User.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMap>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <limits>

#include <sqlite3.h>

namespace {

// 1800 s is 30 minutes. The restore test places snapshots at 29 and 31 minutes old on either side
// of it.
constexpr int kPreserverWebTimeoutSec = 1800;

class UserSessionPreserverTest : public SessionServerFixture {
protected:
    void SetUp() override
    {
        SessionServerFixture::SetUp();
        startServer(kPreserverWebTimeoutSec);
        m_userId = createUser(QStringLiteral("alice"));
    }

    // What the table holds now, by session id (read without changing it).
    QMap<QByteArray, UserSessionSnapshot> storedSnapshots()
    {
        // The engine only offers take-all and replace-all, so the rows are taken and written
        // straight back before anything else runs. Keying by id gives keys in byte order, which
        // later tests compare against sorted lists.
        UserSessionSnapshotEngine* snapshots = m_engine->userSessionSnapshotEngine();
        const QList<UserSessionSnapshot> all = snapshots->takeAllUserSessionSnapshots();
        snapshots->replaceAllUserSessionSnapshots(all);
        QMap<QByteArray, UserSessionSnapshot> byId;
        for (const UserSessionSnapshot& snapshot : all)
            byId.insert(snapshot.userSessionId(), snapshot);
        return byId;
    }

    void storeSnapshot(const QByteArray& id, ClientType clientType, qint64 lastAccessedUtcMillis,
                       const QString& deviceToken = QString())
    {
        // Both device-token slots get the same value, the key is "key" and the production flag is
        // set; the restore test expects these back on the session.
        m_engine->userSessionSnapshotEngine()->saveUserSessionSnapshot(UserSessionSnapshot(
            id, m_userId,
            UserSessionSnapshotProperties(clientType, deviceToken, deviceToken, QByteArray("key"), true),
            lastAccessedUtcMillis));
    }

    // Another connection holding the database, as another process would.
    sqlite3* lockDatabase()
    {
        sqlite3* lock = nullptr;
        // EXPECT rather than ASSERT, since gtest's fatal assertions only work in functions
        // returning void.
        EXPECT_EQ(sqlite3_open(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")).toUtf8().constData(),
                               &lock),
                  SQLITE_OK);
        // The exclusive transaction stays open until unlockDatabase. While it is open, the
        // server's writes to the file fail.
        EXPECT_EQ(sqlite3_exec(lock, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        return lock;
    }

    static void unlockDatabase(sqlite3* lock)
    {
        // Rolls back to release the lock before closing, so nothing this connection did stays in
        // the file.
        sqlite3_exec(lock, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(lock);
    }

    // Reads the user, lets the callback change only the name or status, and writes every other
    // field back as it was. A suspension or rename ends the user's sessions.
    void updateUser(qint64 userId, const std::function<void(QString& userName, UserStatus& status)>& change)
    {
        const User user = m_engine->userEngine()->getUserByUserId(userId);
        QString userName = user.userName();
        UserStatus status = user.status();
        change(userName, status);
        m_engine->userEngine()->updateUser(User(userId, userName, user.passwordHash(), status, user.isAdmin(),
                                                user.properties(), user.createdUtcMillis(),
                                                user.lastModifiedUtcMillis()));
    }

    qint64 m_userId = 0;
};

} // namespace

TEST_F(UserSessionPreserverTest, OnlyWebSessionsAndMobileSessionsWithDeviceTokenAreSaved)
{
    struct Row {
        ClientType clientType;
        QString deviceToken;
        bool isSaved;
    };
    // Web is saved without a device token. Mobile types are saved only with one. Desktop types are
    // never saved, even with a token.
    const QList<Row> rows = {
        {ClientType::Web, QString(), true},
        {ClientType::iOS, QStringLiteral("ios-device"), true},
        {ClientType::Android, QStringLiteral("android-device"), true},
        {ClientType::iOS, QString(), false},
        {ClientType::Windows, QStringLiteral("desktop-device"), false},
        {ClientType::LinuxDesktop, QString(), false},
    };
    for (const Row& row : rows) {
        UserSession* session = createSession(m_userId, row.clientType, row.deviceToken);
        // Checked straight after the session is created, so the row must exist by then.
        EXPECT_EQ(storedSnapshots().contains(session->userSessionId()), row.isSaved)
            << row.clientType.name().toStdString();
    }
}

TEST_F(UserSessionPreserverTest, SnapshotHoldsTheSessionsValuesAndFollowsTheirChanges)
{
    // Created through the pool to give a distinct VoIP token and key.
    UserSession* android = m_server->userSessionPool()->createUserSession(
        m_userId, generateUserSessionId(), ClientType::Android, QStringLiteral("device"), QStringLiteral("voip"),
        QByteArray("key"), true);
    UserSessionSnapshot snapshot = storedSnapshots().value(android->userSessionId());
    EXPECT_EQ(snapshot.userId(), m_userId);
    EXPECT_EQ(snapshot.lastAccessedByClientUtcMillis(), android->userSessionExpirer()->lastActivityUtcMillis());
    // For Android the expected properties hold the device token in both token slots, not the
    // "voip" value passed in; the restore test likewise gives back "device" as the VoIP token.
    EXPECT_EQ(snapshot.properties(),
              UserSessionSnapshotProperties(ClientType::Android, QStringLiteral("device"), QStringLiteral("device"),
                                            QByteArray("key"), true));

    UserSession* ios = createSession(m_userId, ClientType::iOS, QStringLiteral("device"));
    // Setter changes reach the stored row without any other step.
    ios->setVoIpDeviceToken(QStringLiteral("voip2"));
    EXPECT_EQ(storedSnapshots().value(ios->userSessionId()).properties().voIpDeviceToken(), QStringLiteral("voip2"));
    ios->setPushNotificationEncryptionKey(QByteArray("key2"));
    EXPECT_EQ(storedSnapshots().value(ios->userSessionId()).properties().pushNotificationEncryptionKey(),
              QByteArray("key2"));
}

TEST_F(UserSessionPreserverTest, EndingASessionDropsItsSnapshot)
{
    QPointer<UserSession> expiring = createSession(m_userId, ClientType::Web);
    QPointer<UserSession> deleted = createSession(m_userId, ClientType::iOS, QStringLiteral("device"));
    QPointer<UserSession> kept = createSession(m_userId, ClientType::Web);
    ASSERT_EQ(storedSnapshots().size(), 3);

    deleted->deleteLater();
    passEventLoop();
    // Ids are random and QMap keys are ordered, so the two expected ids are put in order with min
    // and max.
    EXPECT_EQ(storedSnapshots().keys(), QList<QByteArray>({std::min(expiring->userSessionId(), kept->userSessionId()),
                                                          std::max(expiring->userSessionId(), kept->userSessionId())}));
    // After 1799500 ms and then 1000 ms, the untouched session is 1800.5 s idle and goes. The kept
    // one is only 1000 ms past its last restart.
    kept->userSessionExpirer()->restart();
    advanceTimerClock(kPreserverWebTimeoutSec * 1000LL - 500);
    kept->userSessionExpirer()->restart();
    advanceTimerClock(1000);
    EXPECT_TRUE(expiring.isNull());
    EXPECT_EQ(storedSnapshots().keys(), QList<QByteArray>{kept->userSessionId()});
}

// A session that ends without a request while another connection holds the
// database: its snapshot's deletion fails, and it is tried again until it is
// stored, well before the next full save.
TEST_F(UserSessionPreserverTest, AFailedSnapshotDeletionIsTriedAgainUntilItIsStored)
{
    QPointer<UserSession> ended = createSession(m_userId, ClientType::Web);
    const QByteArray endedId = ended->userSessionId();
    // Lets the creation's work finish first, so only the deletion meets the lock.
    passEventLoop();
    sqlite3* lock = lockDatabase();
    {
        // The capture is scoped to the locked span, so it sees only the failed attempt.
        test_support::LogCapture log;
        ended->deleteLater();
        passEventLoop();
        EXPECT_TRUE(ended.isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("The deletion of the snapshot of an ending session failed:")));
    }
    unlockDatabase(lock);
    // The row is still there after unlocking, so the deletion failed rather than waited. The wait
    // then polls until a retry removes it.
    ASSERT_TRUE(storedSnapshots().contains(endedId));

    EXPECT_TRUE(test_support::waitUntil([&] { return !storedSnapshots().contains(endedId); }));
}

// Sessions that end one after another while another connection holds the
// database share one deletion, tried again (and logged) once for all of them
// rather than once for each; all are deleted once the lock is gone.
TEST_F(UserSessionPreserverTest, SessionsEndingWhileTheDatabaseIsLockedShareOneRetriedDeletion)
{
    constexpr int kSessionCount = 20;
    QList<QPointer<UserSession>> sessions;
    QList<QByteArray> ids;
    for (int i = 0; i < kSessionCount; ++i) {
        sessions.append(createSession(m_userId, ClientType::Web));
        ids.append(sessions.last()->userSessionId());
    }
    ASSERT_EQ(storedSnapshots().size(), kSessionCount);
    passEventLoop();
    sqlite3* lock = lockDatabase();
    {
        test_support::LogCapture log;
        for (const QPointer<UserSession>& session : sessions)
            session->deleteLater();
        passEventLoop();
        // The deletion has been tried again once after the first failure.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return log.contains(QStringLiteral("ending session is tried again in 2000 ms")); }));
        const QStringList failures =
            log.messages().filter(QStringLiteral("The deletion of the snapshot of an ending session failed:"));
        // Twenty ending sessions give at most three failure lines, not twenty. This shows they
        // share one pending deletion.
        EXPECT_LE(failures.size(), 3) << failures.join(QLatin1Char('\n')).toStdString();
    }
    unlockDatabase(lock);
    // Every one of the twenty rows must go once the lock is released.
    EXPECT_TRUE(test_support::waitUntil([&] {
        const QMap<QByteArray, UserSessionSnapshot> stored = storedSnapshots();
        return std::none_of(ids.cbegin(), ids.cend(), [&](const QByteArray& id) { return stored.contains(id); });
    }));
}

// Every road that ends a session removes its snapshot once. A log-out (or a
// revocation) and a change of its user remove it in the pass that ends the
// session, so nothing is written when the session then goes, even into a
// locked database; a session that ends without either (expiry, its last
// connection gone, a refused log-in) has it deleted when it goes, tried again
// while the database is locked.
TEST_F(UserSessionPreserverTest, EachRoadThatEndsASessionRemovesItsSnapshotOnce)
{
    // m_isRemovedWithTheEnd marks roads that delete the row in the same pass that ends the
    // session. Those log nothing when the session later meets the locked database.
    const struct {
        const char* m_name;
        std::function<void(UserSession*)> m_end;
        bool m_isRemovedWithTheEnd;
    } roads[] = {
        {"log-out", [](UserSession* session) { session->endWithItsSnapshot(); }, true},
        {"suspension",
         [this](UserSession* session) {
             updateUser(session->userId(), [](QString&, UserStatus& status) { status = UserStatus::Suspended; });
         },
         true},
        {"rename",
         [this](UserSession* session) {
             updateUser(session->userId(), [](QString& userName, UserStatus&) { userName += QStringLiteral("x"); });
         },
         true},
        {"last connection gone", [](UserSession* session) { session->deleteLater(); }, false},
        {"end at once", [](UserSession* session) { session->endAfter(0); }, false},
    };
    // Each road gets a fresh user, so one road's suspension or rename leaves the next road's user
    // untouched.
    int userNumber = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.m_name);
        QPointer<UserSession> session =
            createSession(createUser(QStringLiteral("user%1").arg(++userNumber)), ClientType::Web);
        const QByteArray userSessionId = session->userSessionId();
        ASSERT_TRUE(storedSnapshots().contains(userSessionId));

        // The end's own pass is committed; the session goes only afterwards,
        // and meets a locked database then.
        road.m_end(session);
        // One event pass commits the end's own writes while the session object still exists; only
        // then is the database locked.
        QCoreApplication::processEvents();
        ASSERT_FALSE(m_engine->hasUncommittedWrites());
        ASSERT_FALSE(session.isNull());
        sqlite3* lock = lockDatabase();
        {
            test_support::LogCapture log;
            // Moving past the session-end delay is what finally deletes the session object.
            advanceTimerClock(EngineEventHandler::kSessionEndDelayMillis + 100);
            EXPECT_TRUE(session.isNull());
            // Only roads that left the row in place try a deletion under the lock and log it.
            EXPECT_EQ(log.contains(QStringLiteral("snapshot of an ending session")), !road.m_isRemovedWithTheEnd);
        }
        unlockDatabase(lock);
        EXPECT_TRUE(test_support::waitUntil([&] { return !storedSnapshots().contains(userSessionId); }));
    }
}

TEST_F(UserSessionPreserverTest, AllSnapshotsAreSavedAgainEveryMinute)
{
    UserSession* web = createSession(m_userId, ClientType::Web);
    createSession(m_userId, ClientType::Windows);
    m_engine->userSessionSnapshotEngine()->deleteUserSessionSnapshot(web->userSessionId());
    // A stray row stamped now, with no live session behind it.
    storeSnapshot(generateUserSessionId(), ClientType::Web, QDateTime::currentMSecsSinceEpoch());
    ASSERT_EQ(storedSnapshots().size(), 1);

    // At 59 s the table is untouched; the full save comes between 59 s and 61 s.
    advanceTimerClock(59000);
    EXPECT_EQ(storedSnapshots().size(), 1);
    advanceTimerClock(2000);
    // The table is replaced by the live qualifying sessions: the stray
    // snapshot goes, the web session's comes back, the desktop one never.
    EXPECT_EQ(storedSnapshots().keys(), QList<QByteArray>{web->userSessionId()});
}

TEST_F(UserSessionPreserverTest, ShutdownKeepsSnapshotsAndRestartRestoresTheUnexpiredOnes)
{
    UserSession* web = createSession(m_userId, ClientType::Web);
    const QByteArray webId = web->userSessionId();
    stopServer();
    ASSERT_TRUE(storedSnapshots().contains(webId));

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray recentId = generateUserSessionId();
    const QByteArray staleId = generateUserSessionId();
    const QByteArray androidId = generateUserSessionId();
    const QByteArray desktopId = generateUserSessionId();
    storeSnapshot(recentId, ClientType::Web, now - 29 * 60 * 1000);
    storeSnapshot(staleId, ClientType::Web, now - 31 * 60 * 1000);
    // Both stored tokens are "device", which the restored Android session must show in both slots.
    storeSnapshot(androidId, ClientType::Android, now - 1000, QStringLiteral("device"));
    // Stamped now but still not restored, since Windows has no time-out and such snapshots count
    // as expired.
    storeSnapshot(desktopId, ClientType::Windows, now);

    test_support::LogCapture log;
    startServer(kPreserverWebTimeoutSec);
    UserSessionPool* pool = m_server->userSessionPool();
    // Three sessions: the web one from before the stop, the 29-minute one and the Android one. The
    // 31-minute and desktop rows are dropped.
    EXPECT_EQ(pool->count(), 3);
    UserSession* recent = pool->findByUserSessionId(recentId);
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->userId(), m_userId);
    EXPECT_TRUE(recent->isClientSignedByProductionCertificate());
    EXPECT_EQ(recent->pushNotificationEncryptionKey(), QByteArray("key"));
    EXPECT_NE(pool->findByUserSessionId(webId), nullptr);
    UserSession* android = pool->findByUserSessionId(androidId);
    ASSERT_NE(android, nullptr);
    EXPECT_EQ(android->clientDeviceToken(), QStringLiteral("device"));
    EXPECT_EQ(android->voIpDeviceToken(), QStringLiteral("device"));
    EXPECT_EQ(pool->findByUserSessionId(staleId), nullptr);
    EXPECT_EQ(pool->findByUserSessionId(desktopId), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Timeout is not defined, consider the UserSessionSnapshot expired")));
    EXPECT_TRUE(log.contains(QStringLiteral("3 UserSession-s restored from UserSessionSnapshot-s.")));

    // The restored session's time-out starts at the restore.
    const QMap<QByteArray, UserSessionSnapshot> stored = storedSnapshots();
    EXPECT_EQ(stored.size(), 3);
    EXPECT_GE(stored.value(recentId).lastAccessedByClientUtcMillis(), now);
    // 29 minutes after the restore, the recent session's stored time would make it 58 minutes old.
    // It lives because its clock restarted at the restore.
    advanceTimerClock(kPreserverWebTimeoutSec * 1000LL - 60000);
    EXPECT_NE(pool->findByUserSessionId(recentId), nullptr);
}

TEST_F(UserSessionPreserverTest, RestoringAnEmptyTableLogsNothing)
{
    stopServer();
    test_support::LogCapture log;
    // Started with the default time-outs, and with no rows nothing is restored.
    startServer();
    EXPECT_FALSE(log.contains(QStringLiteral("restored from UserSessionSnapshot-s")));
    EXPECT_EQ(m_server->userSessionPool()->count(), 0);
}

TEST_F(UserSessionPreserverTest, SnapshotExpiryFollowsTheClientTypesTimeout)
{
    const UserSessionPreserver* preserver = serverChild<UserSessionPreserver>();
    ASSERT_NE(preserver, nullptr);
    const qint64 timeoutMillis = kPreserverWebTimeoutSec * 1000LL;
    const auto snapshotAged = [&](qint64 ageMillis, ClientType clientType) {
        return UserSessionSnapshot(generateUserSessionId(), m_userId,
                                   UserSessionSnapshotProperties(clientType, QString(), QString(), QByteArray(), false),
                                   QDateTime::currentMSecsSinceEpoch() - ageMillis);
    };
    // A second of slack on either side of the boundary: the clock moves on.
    EXPECT_FALSE(preserver->isUserSessionSnapshotExpired(snapshotAged(timeoutMillis - 1000, ClientType::Web)));
    EXPECT_TRUE(preserver->isUserSessionSnapshotExpired(snapshotAged(timeoutMillis + 1000, ClientType::Web)));
    EXPECT_FALSE(preserver->isUserSessionSnapshotExpired(snapshotAged(timeoutMillis, ClientType::iOS)));
    // MacOS has no time-out, so even an age of 0 counts as expired.
    EXPECT_TRUE(preserver->isUserSessionSnapshotExpired(snapshotAged(0, ClientType::MacOS)));
}

TEST_F(UserSessionPreserverTest, SnapshotAccessedFarInTheFutureIsNotExpired)
{
    const UserSessionPreserver* preserver = serverChild<UserSessionPreserver>();
    ASSERT_NE(preserver, nullptr);
    const UserSessionSnapshot snapshot(
        generateUserSessionId(), m_userId,
        UserSessionSnapshotProperties(ClientType::Web, QString(), QString(), QByteArray(), false),
        std::numeric_limits<qint64>::max());
    // A last access in the future gives a negative age, which counts as fresh.
    EXPECT_FALSE(preserver->isUserSessionSnapshotExpired(snapshot));
}

TEST_F(UserSessionPreserverTest, RestoreSkipsSnapshotsWithoutAFullSessionId)
{
    stopServer();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QByteArray goodId = generateUserSessionId();
    // An id the table's key column could not give back, and one cut short:
    // neither may become a session that an empty or guessed id finds.
    storeSnapshot(QByteArray(), ClientType::Web, now);
    // One byte is far short of a generated id.
    storeSnapshot(QByteArray("\x01", 1), ClientType::Web, now);
    storeSnapshot(goodId, ClientType::Web, now);

    test_support::LogCapture log;
    startServer(kPreserverWebTimeoutSec);
    UserSessionPool* pool = m_server->userSessionPool();
    // Only the full-length id is restored; the empty and one-byte rows are dropped with a log
    // line.
    EXPECT_EQ(pool->count(), 1);
    EXPECT_NE(pool->findByUserSessionId(goodId), nullptr);
    EXPECT_EQ(pool->findByUserSessionId(QByteArray()), nullptr);
    EXPECT_EQ(pool->findByUserSessionId(QByteArray("\x01", 1)), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("The UserSessionSnapshot has no valid userSessionId, it is dropped")));
    EXPECT_TRUE(log.contains(QStringLiteral("1 UserSession-s restored from UserSessionSnapshot-s.")));
}

TEST_F(UserSessionPreserverTest, RestoreMakesOneSessionOfSnapshotsThatShareAnId)
{
    const QByteArray id = generateUserSessionId();
    storeSnapshot(id, ClientType::Web, QDateTime::currentMSecsSinceEpoch());
    stopServer();
    // The server's engine is deleted before the raw connection writes to the file, and m_engine is
    // cleared so it is not used again.
    delete m_engine;
    m_engine = nullptr;
    // The key column is written as lower-case hexadecimal bytes; a row that
    // names the same id in upper-case text is a second row for it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db")).toUtf8().constData(), &db),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO USER_SESSION_SNAPSHOT VALUES (?, ?, ?, ?)", -1, &insert, nullptr),
              SQLITE_OK);
    // The upper-case text differs from the stored lower-case key, so it becomes a second row, yet
    // it names the same id.
    const QByteArray upperHex = id.toHex().toUpper();
    const QByteArray properties =
        UserSessionSnapshotProperties(ClientType::Web, QString(), QString(), QByteArray(), false).toByteArray();
    // Binds follow the column order: id, user id, properties blob, last-access time.
    sqlite3_bind_text(insert, 1, upperHex.constData(), int(upperHex.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, m_userId);
    sqlite3_bind_blob(insert, 3, properties.constData(), int(properties.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, QDateTime::currentMSecsSinceEpoch());
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
    sqlite3_close(db);

    test_support::LogCapture log;
    startServer(kPreserverWebTimeoutSec);
    UserSessionPool* pool = m_server->userSessionPool();
    EXPECT_TRUE(log.contains(QStringLiteral("The UserSessionSnapshot repeats a restored userSessionId, it is dropped")));
    // One session both in the pool overall and under the user, so the repeated row made no hidden
    // second session.
    EXPECT_EQ(pool->all().size(), 1);
    EXPECT_EQ(pool->allByUserId(m_userId).size(), 1);
    QPointer<UserSession> session = pool->findByUserSessionId(id);
    ASSERT_FALSE(session.isNull());
    // Ending the one session leaves no session behind that the pool has lost.
    session->deleteLater();
    passEventLoop();
    // Ending the session empties the user's list and removes both rows for its id.
    EXPECT_TRUE(pool->allByUserId(m_userId).isEmpty());
    EXPECT_TRUE(storedSnapshots().isEmpty());
}
