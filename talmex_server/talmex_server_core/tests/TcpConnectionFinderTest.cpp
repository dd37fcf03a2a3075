/*
 * Tests that TcpConnectionFinder, built on a started server, returns the connections of logged-in
 * clients by user, session, room and relation. SetUp makes four users and a room holding alice and
 * bob; admin and otherAdmin are created with the extra true flag. Each test connects test clients
 * bound to sessions, then compares the finder's lists with lists built from those clients in a
 * chosen order, so the expected order is part of each check.
 */
#include "SessionServerFixture.h"

#include "TcpConnectionFinder.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"
#include "tcp_connection/TcpConnectionList.h"

namespace {

class TcpConnectionFinderTest : public SessionServerFixture {
protected:
    // The fixture's SetUp runs before the server starts, and the users exist before the room that
    // lists alice's and bob's ids.
    void SetUp() override
    {
        SessionServerFixture::SetUp();
        startServer();
        m_alice = createUser(QStringLiteral("alice"));
        m_bob = createUser(QStringLiteral("bob"));
        m_admin = createUser(QStringLiteral("admin"), true);
        m_otherAdmin = createUser(QStringLiteral("otheradmin"), true);
        m_room = createRoom({m_alice, m_bob});
    }

    // Keeps the order of clients, so a comparison with its result also checks the order the finder
    // gives.
    TcpConnectionList connectionsOf(const QList<SessionTestClient*>& clients) const
    {
        TcpConnectionList connections;
        for (SessionTestClient* client : clients)
            connections.append(client->m_connection);
        return connections;
    }

    // A new finder for each query, so every call reads the server's state at that moment.
    TcpConnectionFinder finder() const { return TcpConnectionFinder(m_server); }

    // Ids filled by SetUp; they stay 0 until then.
    qint64 m_alice = 0;
    qint64 m_bob = 0;
    qint64 m_admin = 0;
    qint64 m_otherAdmin = 0;
    qint64 m_room = 0;
};

} // namespace

// The desktop session gets two connections and only the later one counts, so alice yields two
// connections (newer desktop and phone), and all() also yields two because no other client is
// logged in.
TEST_F(TcpConnectionFinderTest, EachSessionGivesItsMostRecentlyBoundConnection)
{
    UserSession* desktop = createSession(m_alice, ClientType::Windows);
    UserSession* phone = createSession(m_alice, ClientType::Android, QStringLiteral("device"));
    SessionTestClient* olderDesktop = connectClient(desktop);
    SessionTestClient* newerDesktop = connectClient(desktop);
    SessionTestClient* phoneClient = connectClient(phone);

    const TcpConnectionList found = finder().allByUserId(m_alice);
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(newerDesktop->m_connection));
    EXPECT_TRUE(found.contains(phoneClient->m_connection));
    EXPECT_FALSE(found.contains(olderDesktop->m_connection));
    EXPECT_EQ(finder().allByUserSessionId(desktop->userSessionId()), connectionsOf({newerDesktop}));
    EXPECT_EQ(finder().all().size(), 2);
}

// One client connects with no session and the stray one is bound to a fresh id that no session
// owns; neither shows up in all(), by that id, or in the room.
TEST_F(TcpConnectionFinderTest, ClientsThatDidNotLogInAreNeverFound)
{
    UserSession* session = createSession(m_alice, ClientType::Windows);
    SessionTestClient* loggedIn = connectClient(session);
    connectClient(nullptr);
    // Bound to an id without a session.
    SessionTestClient* stray = connectClient(nullptr);
    const QByteArray strayId = generateUserSessionId();
    stray->m_connection->setUserSessionId(strayId);

    EXPECT_EQ(finder().all(), connectionsOf({loggedIn}));
    EXPECT_TRUE(finder().allByUserSessionId(strayId).isEmpty());
    EXPECT_EQ(finder().allByRoomId(m_room), connectionsOf({loggedIn}));
}

// Each user's connection appears once, in the order of that user's first mention: {bob, alice,
// bob, alice} gives bob then alice. A user without a connection and the unknown id 4242 give
// nothing.
TEST_F(TcpConnectionFinderTest, ListedUsersGiveEachConnectionOnce)
{
    SessionTestClient* alice = connectClient(createSession(m_alice, ClientType::Windows));
    SessionTestClient* bob = connectClient(createSession(m_bob, ClientType::Windows));
    EXPECT_EQ(finder().allByUserIds({m_bob, m_alice, m_bob, m_alice}), connectionsOf({bob, alice}));
    EXPECT_EQ(finder().allByUserIds({m_alice, m_bob}), connectionsOf({alice, bob}));
    EXPECT_TRUE(finder().allByUserIds({m_admin, 4242}).isEmpty());
}

// Sharing a room with bob includes bob's own connection; being related to bob adds both
// administrators' connections after the room members.
TEST_F(TcpConnectionFinderTest, RoomsAndRelatedUsers)
{
    SessionTestClient* alice = connectClient(createSession(m_alice, ClientType::Windows));
    SessionTestClient* bob = connectClient(createSession(m_bob, ClientType::MacOS));
    SessionTestClient* admin = connectClient(createSession(m_admin, ClientType::Windows));
    SessionTestClient* otherAdmin = connectClient(createSession(m_otherAdmin, ClientType::Windows));

    EXPECT_EQ(finder().allByRoomId(m_room), connectionsOf({alice, bob}));
    EXPECT_TRUE(finder().allByRoomId(4242).isEmpty());
    EXPECT_EQ(finder().allSharingRoomWithUser(m_bob), connectionsOf({alice, bob}));
    EXPECT_EQ(finder().allRelatedToUser(m_bob), connectionsOf({alice, bob, admin, otherAdmin}));
    // An administrator in no room still reaches every administrator, itself included.
    EXPECT_EQ(finder().allRelatedToUser(m_admin), connectionsOf({admin, otherAdmin}));
}
