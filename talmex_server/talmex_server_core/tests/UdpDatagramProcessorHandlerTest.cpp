#include "TalmexServer.h"
#include "UdpDatagramProcessor.h"
#include "UdpTestClient.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "engine_impl/EngineImpl.h"
#include "prime/HostPort.h"
#include "room/Room.h"
#include "room/UserToRoomRelationSet.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "storage_impl/StorageImpl.h"
#include "user/User.h"

#include "TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr qint64 kUdpAliceUserId = 1;
constexpr qint64 kUdpBobUserId = 2;

// A server on a real SQLite storage with two users and a room that only
// Alice is a member of; the server's UDP relay listens on a free port.
class UdpDatagramProcessorHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_engine = new engine_impl::EngineImpl(
            new storage_impl::StorageImpl(m_dir.filePath(QStringLiteral("talmex_server_database_v9.db"))), nullptr);
        for (const auto& [userId, name] : {std::pair{kUdpAliceUserId, "alice"}, std::pair{kUdpBobUserId, "bob"}})
            m_engine->userEngine()->createUser(User(userId, QString::fromLatin1(name), User::hashPassword("secret"),
                                                    UserStatus::Active, false, UserProperties(), 1, 1));
        m_roomId = m_engine->roomEngine()->nextRoomId();
        m_engine->roomEngine()->createRoom(
            Room(m_roomId, RoomType::Public, QStringLiteral("intercom"), RoomProperties(), 1, 1),
            UserToRoomRelationSet({UserToRoomRelation(kUdpAliceUserId, m_roomId, UserToRoomRelationProperties())}));

        m_server = new TalmexServer(TalmexServerConfig(HostPort(QStringLiteral("127.0.0.1"), 0), false,
                                                       m_dir.filePath(QStringLiteral("attachments")), 1800, 604800),
                                    m_engine, nullptr);
        m_port = UdpTestClient::freeUdpPort();
        ASSERT_NE(m_port, 0);
        m_server->udpDatagramProcessor()->restartUdpListener(m_port);
    }

    void TearDown() override
    {
        m_alice.reset();
        m_bob.reset();
        delete m_server;
        delete m_engine;
    }

    UserSession* createSession(qint64 userId)
    {
        return m_server->userSessionPool()->createUserSession(userId, generateUserSessionId(), ClientType::Windows,
                                                               QString(), QString(), QByteArray(), false);
    }

    // The session's first key arrives on the next pass of the event loop.
    std::unique_ptr<UdpTestClient> clientOf(UserSession* session)
    {
        EXPECT_TRUE(test_support::waitUntil([session] { return !session->udpCryptKey().isEmpty(); }));
        return std::make_unique<UdpTestClient>(session->userId(), m_port, session->userSessionId(),
                                               session->udpCryptKey());
    }

    // A datagram the relay does not pass on, but learns the address from.
    static void announce(UdpTestClient* client) { client->sendMessage(UdpTestClient::addressAnnouncement()); }
    // The handler's calls so far have reached the relay.
    void waitForRelay() { waitForUdpRelayCalls(m_server); }

    QTemporaryDir m_dir;
    Engine* m_engine = nullptr;
    TalmexServer* m_server = nullptr;
    qint64 m_roomId = 0;
    quint16 m_port = 0;
    std::unique_ptr<UdpTestClient> m_alice;
    std::unique_ptr<UdpTestClient> m_bob;
};

// Datagrams and the handler's calls reach the relay's thread on two roads,
// so before each call the test waits for a frame that shows the datagrams
// sent so far have been read.
TEST_F(UdpDatagramProcessorHandlerTest, TheRelayFollowsSessionsTheirSettingsAndRoomMembership)
{
    test_support::LogCapture log;
    UserSession* alice = createSession(kUdpAliceUserId);
    UserSession* bob = createSession(kUdpBobUserId);
    m_alice = clientOf(alice);
    m_bob = clientOf(bob);
    const IntercomPeers room({m_roomId});
    alice->setUserIntercomSummary(UserIntercomSummary(kUdpAliceUserId, room, room, {}, {}));
    bob->setUserIntercomSummary(UserIntercomSummary(kUdpBobUserId, room, room, {}, {}));
    // Alice hears herself only as a member of the room, which the relay
    // learnt from the relations the handler read at the start.
    alice->setUserSessionSettings(UserSessionSettings(true, false, false));
    waitForRelay();
    announce(m_bob.get());
    m_alice->sendFrame("a1");
    ASSERT_TRUE(m_alice->waitForFrame("a1"));

    // Bob joins the room.
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(kUdpBobUserId, m_roomId, UserToRoomRelationProperties()));
    waitForRelay();
    m_alice->sendFrame("a2");
    ASSERT_TRUE(m_bob->waitForFrame("a2"));
    ASSERT_TRUE(m_alice->waitForFrame("a2"));

    // Echo off, and Bob leaves the room: his summary loses the room, so the
    // relay no longer hears him there.
    alice->setUserSessionSettings(UserSessionSettings(false, true, false));
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(kUdpBobUserId, m_roomId);
    ASSERT_TRUE(test_support::waitUntil([bob] { return bob->userIntercomSummary().peersToStreamAudioTo().roomIds().isEmpty(); }));

    // Bob back in, talking in the room again: Alice hears him.
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(kUdpBobUserId, m_roomId, UserToRoomRelationProperties()));
    bob->setUserIntercomSummary(UserIntercomSummary(kUdpBobUserId, room, room, {}, {}));
    waitForRelay();
    m_alice->sendFrame("a4");
    ASSERT_TRUE(m_bob->waitForFrame("a4"));
    m_bob->sendFrame("b2");
    ASSERT_TRUE(m_alice->waitForFrame("b2"));

    EXPECT_EQ(m_alice->frameTexts(), (QList<QByteArray>{"a1", "a2", "b2"}));
    EXPECT_EQ(m_bob->frameTexts(), (QList<QByteArray>{"a2", "a4"}));
    EXPECT_EQ(m_bob->frames().at(0).senderUserId, kUdpAliceUserId);
    EXPECT_EQ(m_alice->frames().at(2).senderUserId, kUdpBobUserId);

    // Once Bob's session is gone, its datagrams name no session.
    delete bob;
    waitForRelay();
    m_bob->sendFrame("b3");
    EXPECT_TRUE(test_support::waitUntil([&] { return log.contains("UdpConnection not found by userSessionIdHash"); }));
}

TEST_F(UdpDatagramProcessorHandlerTest, EveryChangeOfASummaryReachesTheRelay)
{
    UserSession* alice = createSession(kUdpAliceUserId);
    UserSession* bob = createSession(kUdpBobUserId);
    m_alice = clientOf(alice);
    m_bob = clientOf(bob);
    const IntercomPeers room({m_roomId});
    alice->setUserSessionSettings(UserSessionSettings(true, false, false));
    alice->setUserIntercomSummary(UserIntercomSummary(kUdpAliceUserId, room, room, {}, {}));
    bob->setUserIntercomSummary(UserIntercomSummary(kUdpBobUserId, {}, room, {}, {}));
    waitForRelay();
    m_alice->sendFrame("a1");
    ASSERT_TRUE(m_alice->waitForFrame("a1"));
    // Listening only: nothing to relay; Bob's frame shows that a2 was read.
    alice->setUserIntercomSummary(UserIntercomSummary(kUdpAliceUserId, room, {}, {}, {}));
    waitForRelay();
    m_alice->sendFrame("a2");
    m_bob->sendFrame("b1");
    ASSERT_TRUE(m_alice->waitForFrame("b1"));
    // Talking again.
    alice->setUserIntercomSummary(UserIntercomSummary(kUdpAliceUserId, room, room, {}, {}));
    waitForRelay();
    m_alice->sendFrame("a3");
    ASSERT_TRUE(m_alice->waitForFrame("a3"));
    EXPECT_EQ(m_alice->frameTexts(), (QList<QByteArray>{"a1", "b1", "a3"}));
}

// The server's own listener start puts the relay on the port the TCP listener
// bound, and a restart of the listeners (a certificate change) keeps it there.
TEST_F(UdpDatagramProcessorHandlerTest, TheServersListenersPutTheRelayOnTheTcpListenersPort)
{
    m_server->restartTcpUdpListeners();
    const quint16 listenPort = m_server->listenHostPort().port();
    ASSERT_NE(listenPort, 0);
    UserSession* alice = createSession(kUdpAliceUserId);
    EXPECT_TRUE(test_support::waitUntil([alice] { return !alice->udpCryptKey().isEmpty(); }));
    m_alice = std::make_unique<UdpTestClient>(kUdpAliceUserId, listenPort, alice->userSessionId(),
                                              alice->udpCryptKey());
    const IntercomPeers room({m_roomId});
    alice->setUserSessionSettings(UserSessionSettings(true, false, false));
    alice->setUserIntercomSummary(UserIntercomSummary(kUdpAliceUserId, room, room, {}, {}));
    waitForRelay();
    m_alice->sendFrame("a1");
    ASSERT_TRUE(m_alice->waitForFrame("a1"));

    m_server->restartTcpUdpListeners();
    ASSERT_EQ(m_server->listenHostPort().port(), listenPort);
    waitForRelay();
    m_alice->sendFrame("a2");
    ASSERT_TRUE(m_alice->waitForFrame("a2"));
    EXPECT_EQ(m_alice->frameTexts(), (QList<QByteArray>{"a1", "a2"}));
}

} // namespace
