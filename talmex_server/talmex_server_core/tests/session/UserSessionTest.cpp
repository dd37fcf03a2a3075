/*
 * Tests the user session pool and its sessions against a running server: each test creates
 * sessions through the pool or the fixture's helpers and drives the work through passEventLoop,
 * the fake timer clock or real client connections. It then checks the pool's indexes, the signals
 * it emits, and what happens to connections. A session is ended with deleteLater or delete, and
 * QPointer shows whether it is gone. Signal recorders count emissions and keep the sessions they
 * carried. After a client closes, waitUntil polls the connection pool's count before the event
 * loop is passed.
 */
#include "SessionServerFixture.h"

#include "NetworkMessage.h"
#include "TalmexServer.h"
#include "intercom/IntercomPeers.h"
#include "messages/HandshakeAndUdpKeyMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionExpirer.h"
#include "session/UserSessionInfo.h"
#include "session/UserSessionPool.h"
#include "session/UserSessionPreserver.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionPool.h"

#include <QPointer>

#include <functional>

namespace {

// Puts the same one-room peer list in all four places, giving a summary that differs from the
// all-empty one a cleared session gets.
UserIntercomSummary intercomSummaryInRoom(qint64 userId, qint64 roomId)
{
    const IntercomPeers peers(QList<qint64>{roomId});
    return UserIntercomSummary(userId, peers, peers, peers, peers);
}

class UserSessionTest : public SessionServerFixture {
protected:
    // Every test starts with a running server and one user, whose id owns the sessions unless a
    // test makes others.
    void SetUp() override
    {
        SessionServerFixture::SetUp();
        startServer();
        m_userId = createUser(QStringLiteral("alice"));
    }

    UserSessionPool* pool() const { return m_server->userSessionPool(); }

    qint64 m_userId = 0;
};

} // namespace

// The pool finds a session by id, by id hash and by user until it is destroyed.
TEST_F(UserSessionTest, CreatedSessionIsFoundByIdHashAndUserUntilItIsDestroyed)
{
    const QByteArray id = generateUserSessionId();
    // Ids are 32 bytes, and two calls give different ids.
    ASSERT_EQ(id.size(), 32);
    EXPECT_NE(id, generateUserSessionId());
    SessionSignalRecorder created(pool(), &UserSessionPool::userSessionCreated);
    QPointer<UserSession> session =
        pool()->createUserSession(m_userId, id, ClientType::Windows, QString(), QString(), QByteArray(), false);
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created.sessions().first(), session.data());

    // The hash is the protocol's 16-byte hash of the id, so a lookup by hash matches what the
    // client computes.
    EXPECT_EQ(session->userSessionIdHash(), client_server_protocol::userSessionIdHash(id));
    EXPECT_EQ(session->userSessionIdHash().size(), 16);
    EXPECT_EQ(pool()->findByUserSessionId(id), session);
    EXPECT_EQ(pool()->findByUserSessionIdHash(session->userSessionIdHash()), session);
    EXPECT_EQ(pool()->allByUserId(m_userId), QList<UserSession*>{session});
    EXPECT_EQ(pool()->count(), 1);
    // An empty id matches no session.
    EXPECT_EQ(pool()->findByUserSessionId(QByteArray()), nullptr);

    // While the pool announces the end, every index still has the session.
    int stillIndexed = 0;
    // Adds one for each index that still returns the ending session, so 3 means all three indexes
    // were intact during the signal.
    QObject::connect(pool(), &UserSessionPool::userSessionIsAboutToBeDestroyed, [&](UserSession* ending) {
        stillIndexed += pool()->findByUserSessionId(id) == ending;
        stillIndexed += pool()->findByUserSessionIdHash(ending->userSessionIdHash()) == ending;
        stillIndexed += pool()->allByUserId(m_userId).contains(ending);
    });
    // Taken before deletion, because the session pointer is null afterwards.
    const QByteArray hash = session->userSessionIdHash();
    // Destruction happens only when the event loop passes, not inside deleteLater.
    session->deleteLater();
    passEventLoop();
    EXPECT_TRUE(session.isNull());
    EXPECT_EQ(stillIndexed, 3);
    EXPECT_EQ(pool()->findByUserSessionId(id), nullptr);
    EXPECT_EQ(pool()->findByUserSessionIdHash(hash), nullptr);
    EXPECT_TRUE(pool()->allByUserId(m_userId).isEmpty());
    EXPECT_EQ(pool()->count(), 0);
}

TEST_F(UserSessionTest, OtherSessionsOfTheUserStayIndexedWhenOneEnds)
{
    UserSession* first = createSession(m_userId, ClientType::Windows);
    UserSession* second = createSession(m_userId, ClientType::MacOS);
    first->deleteLater();
    passEventLoop();
    EXPECT_EQ(pool()->allByUserId(m_userId), QList<UserSession*>{second});
}

// The per-user cap on web sessions is enforced on the next event-loop pass.
TEST_F(UserSessionTest, WebSessionsBeyondTheCapEndOldestFirstEvenWhenMadeInOnePass)
{
    // As a restore makes them: many more than the cap, all before the event
    // loop runs once, many within one millisecond. The sessions' snapshots
    // are left out: thousands of database writes are not what is looked at.
    for (QObject* child : m_server->children()) {
        // The preservers are disconnected from the pool, so creating sessions writes no snapshots.
        if (auto* preserver = dynamic_cast<UserSessionPreserver*>(child))
            QObject::disconnect(pool(), nullptr, preserver, nullptr);
    }
    const int cap = UserSessionPool::kMaxWebSessionsPerUser;
    const qint64 otherUserId = createUser(QStringLiteral("bob"));
    UserSession* desktop = createSession(m_userId, ClientType::Windows);
    UserSession* otherUsers = createSession(otherUserId, ClientType::Web);
    QList<QPointer<UserSession>> web;
    // Creates 3 × cap web sessions with no pass in between, so the cap is applied to all of them
    // at once.
    for (int i = 0; i < 3 * cap; ++i)
        web.append(createSession(m_userId, ClientType::Web));
    passEventLoop();
    // The sessions with index below 2 × cap (the oldest) must be gone, and the newest cap must
    // remain, in creation order.
    for (qsizetype i = 0; i < web.size(); ++i)
        ASSERT_EQ(web.at(i).isNull(), i < 2 * cap) << i;
    // cap web sessions plus the one desktop session, which does not count against the web cap.
    EXPECT_EQ(pool()->allByUserId(m_userId).size(), cap + 1);
    EXPECT_EQ(pool()->allByUserId(otherUserId), QList<UserSession*>{otherUsers});
    EXPECT_TRUE(pool()->allByUserId(m_userId).contains(desktop));

    // A web session that ended on its own leaves room: the next one ends
    // nothing, the one after ends the oldest again.
    const QPointer<UserSession> oldest = web.at(2 * cap);
    // Ending the newest leaves cap − 1 web sessions, so the next creation stays within the cap and
    // ends nothing.
    web.last()->deleteLater();
    passEventLoop();
    createSession(m_userId, ClientType::Web);
    passEventLoop();
    EXPECT_FALSE(oldest.isNull());
    // This one makes cap + 1, so the oldest (web[2 × cap]) ends and web[2 × cap + 1] stays.
    createSession(m_userId, ClientType::Web);
    passEventLoop();
    EXPECT_TRUE(oldest.isNull());
    EXPECT_FALSE(web.at(2 * cap + 1).isNull());
    EXPECT_EQ(pool()->allByUserId(m_userId).size(), cap + 1);
}

// The key does not exist right after creation: it is made on the first pass, and both the session
// and the pool signal it.
TEST_F(UserSessionTest, UdpKeyIsMadeOnTheNextPassAndRenewedEveryHour)
{
    UserSession* session = pool()->createUserSession(m_userId, generateUserSessionId(), ClientType::Windows,
                                                     QString(), QString(), QByteArray(), false);
    SessionSignalRecorder changed(session, &UserSession::udpCryptKeyChanged);
    SessionSignalRecorder poolChanged(pool(), &UserSessionPool::userSessionUdpCryptKeyChanged);
    EXPECT_TRUE(session->udpCryptKey().isEmpty());

    passEventLoop();
    const QByteArray firstKey = session->udpCryptKey();
    EXPECT_EQ(firstKey.size(), 32);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(poolChanged.count(), 1);

    // 3 599 000 ms is one second short of an hour, so there is no renewal. Adding 2000 ms reaches
    // 3 601 000 ms, and a new 32-byte key follows.
    advanceTimerClock(3599000);
    EXPECT_EQ(changed.count(), 1);
    advanceTimerClock(2000);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(session->udpCryptKey().size(), 32);
    EXPECT_NE(session->udpCryptKey(), firstKey);
}

// Each setter is called twice with the same value. Only the first call may emit the pool's signal.
TEST_F(UserSessionTest, SettersSignalOnlyChangedValues)
{
    UserSession* session = createSession(m_userId, ClientType::iOS, QStringLiteral("device"));
    struct Setter {
        const char* name;
        std::function<void()> set;
        std::function<int()> emissions;
    };
    SessionSignalRecorder idle(pool(), &UserSessionPool::userSessionIdleStateChanged);
    SessionSignalRecorder settings(pool(), &UserSessionPool::userSessionClientSettingsChanged);
    SessionSignalRecorder intercom(pool(), &UserSessionPool::userSessionUserIntercomSummaryChanged);
    SessionSignalRecorder voIp(pool(), &UserSessionPool::userSessionVoIpDeviceTokenChanged);
    SessionSignalRecorder pushKey(pool(), &UserSessionPool::userSessionPushNotificationEncryptionKeyChanged);
    const QList<Setter> setters = {
        {"idle state", [&] { session->setIdleState(true); }, [&] { return idle.count(); }},
        {"echo settings", [&] { session->setUserSessionSettings(UserSessionSettings(true, false, true)); },
         [&] { return settings.count(); }},
        {"intercom summary", [&] { session->setUserIntercomSummary(intercomSummaryInRoom(m_userId, 5)); },
         [&] { return intercom.count(); }},
        {"VoIP token", [&] { session->setVoIpDeviceToken(QStringLiteral("voip")); },
         [&] { return voIp.count(); }},
        {"push key", [&] { session->setPushNotificationEncryptionKey(QByteArray(16, 'k')); },
         [&] { return pushKey.count(); }},
    };
    // Emission counts are cumulative per recorder, so 1 after the second call means the repeat
    // emitted nothing.
    for (const Setter& setter : setters) {
        setter.set();
        EXPECT_EQ(setter.emissions(), 1) << setter.name;
        setter.set();
        EXPECT_EQ(setter.emissions(), 1) << setter.name << " set again to the same value";
    }
    EXPECT_TRUE(session->idleState());
    EXPECT_EQ(session->voIpDeviceToken(), QStringLiteral("voip"));
    EXPECT_EQ(session->pushNotificationEncryptionKey(), QByteArray(16, 'k'));
    EXPECT_EQ(idle.sessions().first(), session);
    EXPECT_EQ(intercom.sessions().first(), session);
}

// Android gives the device token, even when a VoIP token is set. Other types give the VoIP token,
// which is empty when none was given.
TEST_F(UserSessionTest, IncomingCallPushTokenIsTheDeviceTokenOnlyOnAndroid)
{
    struct Row {
        ClientType clientType;
        QString voIpToken;
        QString expected;
    };
    const QList<Row> rows = {
        {ClientType::Android, QStringLiteral("voip"), QStringLiteral("device")},
        {ClientType::iOS, QStringLiteral("voip"), QStringLiteral("voip")},
        {ClientType::iOS, QString(), QString()},
        {ClientType::Windows, QStringLiteral("voip"), QStringLiteral("voip")},
    };
    for (const Row& row : rows) {
        UserSession* session = pool()->createUserSession(m_userId, generateUserSessionId(), row.clientType,
                                                         QStringLiteral("device"), row.voIpToken, QByteArray(), false);
        EXPECT_EQ(session->incomingCallPushToken(), row.expected) << row.clientType.name().toStdString();
    }
}

// Only a mobile session with a device token survives its last connection. It survives with its
// intercom summary, settings and ping samples cleared.
TEST_F(UserSessionTest, LastConnectionEndsDesktopSessionsAndClearsMobileSessionsWithDeviceToken)
{
    struct Row {
        ClientType clientType;
        QString deviceToken;
        bool survives;
    };
    const QList<Row> rows = {
        {ClientType::Windows, QString(), false},
        {ClientType::Windows, QStringLiteral("device"), false},
        {ClientType::Unknown, QString(), false},
        {ClientType::iOS, QStringLiteral("device"), true},
        {ClientType::iOS, QString(), false},
        {ClientType::Android, QStringLiteral("device"), true},
    };
    SessionSignalRecorder lastConnection(pool(), &UserSessionPool::lastConnectionForUserSessionIsAboutToBeDestroyed);
    for (const Row& row : rows) {
        const std::string name = row.clientType.name().toStdString() + (row.deviceToken.isEmpty() ? "" : " with token");
        QPointer<UserSession> session = createSession(m_userId, row.clientType, row.deviceToken);
        session->setUserIntercomSummary(intercomSummaryInRoom(m_userId, 9));
        session->setUserSessionSettings(UserSessionSettings(true, true, true));
        // Adds a ping sample so that clearing it can be observed.
        session->pingTimes().append(20);
        SessionTestClient* first = connectClient(session);
        SessionTestClient* second = connectClient(session);
        // Emissions from the connects are dropped, so only the closes are counted.
        lastConnection.clear();

        SessionSignalRecorder intercom(session.data(), &UserSession::userIntercomSummaryChanged);
        const int connectionsBefore = m_server->tcpConnectionPool()->count();
        // Closing one of two connections keeps the session and emits nothing.
        first->close();
        // Waits until the server has removed the connection; the pass then runs the queued
        // follow-up work.
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return m_server->tcpConnectionPool()->count() == connectionsBefore - 1; }))
            << name;
        passEventLoop();
        ASSERT_FALSE(session.isNull()) << name;
        EXPECT_EQ(lastConnection.count(), 0) << name;
        EXPECT_EQ(intercom.count(), 0) << name;

        // The second close removes the last connection. The pool must announce that once, whatever
        // the row.
        second->close();
        ASSERT_TRUE(test_support::waitUntil(
            [&] { return m_server->tcpConnectionPool()->count() == connectionsBefore - 2; }))
            << name;
        passEventLoop();
        EXPECT_EQ(lastConnection.count(), 1) << name;
        EXPECT_EQ(session.isNull(), !row.survives) << name;
        if (session) {
            EXPECT_EQ(intercom.count(), 1) << name;
            // The room is replaced by empty peer lists for the same user, not by a null summary.
            EXPECT_EQ(session->userIntercomSummary(),
                      UserIntercomSummary(m_userId, IntercomPeers(), IntercomPeers(), IntercomPeers(), IntercomPeers()))
                << name;
            EXPECT_TRUE(session->userSessionSettings().isNull()) << name;
            EXPECT_TRUE(session->pingTimes().samples().isEmpty()) << name;
        }
    }
}

// Ending a session drops only its own connections.
TEST_F(UserSessionTest, EndingASessionClosesAllItsConnectionsAtOnce)
{
    UserSession* session = createSession(m_userId, ClientType::Windows);
    UserSession* other = createSession(m_userId, ClientType::Windows);
    SessionTestClient* first = connectClient(session);
    SessionTestClient* second = connectClient(session);
    SessionTestClient* bystander = connectClient(other);
    ASSERT_EQ(m_server->tcpConnectionPool()->count(), 3);

    // A plain delete, not deleteLater: the pool count drops at once, while the clients see the
    // disconnect later.
    delete session;
    EXPECT_EQ(m_server->tcpConnectionPool()->count(), 1);
    EXPECT_TRUE(test_support::waitUntil([&] { return first->isDisconnected() && second->isDisconnected(); }));
    EXPECT_FALSE(bystander->isDisconnected());
}

// A session's info takes its id hash, creation time, client type and the address of its latest
// connection.
TEST_F(UserSessionTest, SessionInfoCarriesTheLatestConnectionsIpV4Address)
{
    UserSession* web = createSession(m_userId, ClientType::Web);
    const UserSessionInfo webInfo = toUserSessionInfo(web);
    // A web session with no connection gives address 0.
    EXPECT_EQ(webInfo.clientIpV4Address(), 0u);
    EXPECT_EQ(webInfo.userSessionIdHash(), web->userSessionIdHash());
    EXPECT_EQ(webInfo.userSessionCreatedUtcInMillis(), web->createdUtcMillis());
    EXPECT_EQ(webInfo.clientType(), ClientType::Web);

    UserSession* desktop = createSession(m_userId, ClientType::LinuxDesktop);
    connectClient(desktop);
    EXPECT_EQ(toUserSessionInfo(desktop).clientIpV4Address(), 0x7F000001u);
}

// The first room holds alice and bob; the second holds alice and carol.
TEST_F(UserSessionTest, PoolListsSessionsByUsersAndRooms)
{
    const qint64 bob = createUser(QStringLiteral("bob"));
    const qint64 carol = createUser(QStringLiteral("carol"));
    const qint64 firstRoom = createRoom({m_userId, bob});
    const qint64 secondRoom = createRoom({m_userId, carol});
    UserSession* alice1 = createSession(m_userId, ClientType::Windows);
    UserSession* alice2 = createSession(m_userId, ClientType::Web);
    UserSession* bob1 = createSession(bob, ClientType::Android);
    UserSession* carol1 = createSession(carol, ClientType::MacOS);

    const QList<UserSession*> inRooms = pool()->allByRoomIds({firstRoom, secondRoom});
    // alice is in both rooms, yet her two sessions appear once each: 2 + 1 + 1 = 4.
    EXPECT_EQ(inRooms.size(), 4);
    EXPECT_EQ(QSet<UserSession*>(inRooms.cbegin(), inRooms.cend()),
              QSet<UserSession*>({alice1, alice2, bob1, carol1}));
    // alice1, alice2 and bob1.
    EXPECT_EQ(pool()->allByRoomIds({firstRoom}).size(), 3);
    // An unknown room yields nothing.
    EXPECT_TRUE(pool()->allByRoomIds({424242}).isEmpty());
    // A user listed twice gives its sessions twice.
    EXPECT_EQ(pool()->allByUserIds({bob, carol, bob}), QList<UserSession*>({bob1, carol1, bob1}));
    EXPECT_EQ(pool()->all().size(), 4);
}

// Two connections bound to the same session before its key is made: only the later one is sent the
// key event.
TEST_F(UserSessionTest, RenewedUdpKeyGoesOnlyToTheConnectionBoundLast)
{
    // Clients connected without a session, so they are bound below directly through
    // setUserSessionId.
    SessionTestClient* earlier = connectClient(nullptr);
    SessionTestClient* later = connectClient(nullptr);
    UserSession* session = pool()->createUserSession(m_userId, generateUserSessionId(), ClientType::Windows,
                                                     QString(), QString(), QByteArray(), false);
    earlier->m_connection->setUserSessionId(session->userSessionId());
    later->m_connection->setUserSessionId(session->userSessionId());
    passEventLoop();
    ASSERT_EQ(session->udpCryptKey().size(), 32);

    // Message types each client received, in the order of the clients passed.
    const QList<QList<int>> received = receivedTypes({earlier, later});
    EXPECT_EQ(received.at(0), QList<int>());
    EXPECT_EQ(received.at(1), QList<int>{int(client_server_protocol::UdpCryptKeyChangedEvent::kType)});
}
