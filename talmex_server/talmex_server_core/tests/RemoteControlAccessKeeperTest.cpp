/*
 * Drives the RemoteControlAccessKeeper held by one sharer's UserSession on a live test server. It
 * checks, through what the connected clients receive, which RemoteControlEnabledEvent messages
 * each grant, withdrawal, finished sharing, end of session and new log-in sends out. SetUp makes
 * four users: the sharer has a session with no client, while first, second and bystander each get
 * a session bound to a connected test client. heard() drains a client through the fixture's
 * sentinel round trip, so an empty result means nothing was sent, not that nothing has arrived
 * yet. Tests call heard() before the step under test to discard earlier grants, so each
 * expectation sees only that step's events.
 */
#include "ManagerServerFixture.h"

#include "RemoteControlAccessKeeper.h"
#include "TalmexServer.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"

#include <functional>

using client_server_protocol::RemoteControlEnabledEvent;

namespace {

// No room is created in SetUp; these ids are only passed to the keeper as keys, and the two must
// differ so that grants in one room can be shown to leave the other alone.
constexpr qint64 kSharedRoomId = 2;
constexpr qint64 kOtherSharedRoomId = 6;

// One grant as a client heard it: the room and the users enabled there.
struct HeardGrant {
    qint64 roomId;
    // Copied from the event's id set as a list, so comparing against an expected list also
    // compares the order of the ids.
    QList<qint64> enabledUserIds;

    // Member-wise equality lets EXPECT_EQ compare whole lists of grants.
    friend bool operator==(const HeardGrant&, const HeardGrant&) = default;
    // gtest calls PrintTo when an expectation fails, so a grant shows as its room and ids rather
    // than as raw bytes.
    friend void PrintTo(const HeardGrant& grant, std::ostream* os)
    {
        *os << "room " << grant.roomId << ": [";
        for (qint64 id : grant.enabledUserIds)
            *os << id << ' ';
        *os << ']';
    }
};

// A user sharing its screen from one session, two users it may grant
// control to, each with a client, and a bystander.
class RemoteControlAccessKeeperTest : public ManagerServerFixture {
protected:
    void SetUp() override
    {
        ManagerServerFixture::SetUp();
        startManagerServer();
        m_sharerId = createUser(QStringLiteral("sharer"));
        m_firstId = createUser(QStringLiteral("first"));
        m_secondId = createUser(QStringLiteral("second"));
        const qint64 bystanderId = createUser(QStringLiteral("bystander"));
        // The sharer's session is bound to no client: the keeper is reached through it, and
        // nothing sent to the sharer is ever checked.
        m_sharerSession = createSession(m_sharerId, ClientType::Windows);
        // connectClient drains everything sent so far, so each client starts with nothing heard.
        m_first = connectClient(createSession(m_firstId, ClientType::Windows));
        m_second = connectClient(createSession(m_secondId, ClientType::Windows));
        m_bystander = connectClient(createSession(bystanderId, ClientType::Windows));
    }

    // Every test acts on the keeper owned by the sharer's session; once that session is deleted,
    // as in the session-end test, this must not be called again.
    RemoteControlAccessKeeper* keeper() const { return m_sharerSession->remoteControlAccessKeeper(); }

    // The grants the client was sent since the last look, all from the sharer.
    QList<HeardGrant> heard(SessionTestClient* client)
    {
        QList<HeardGrant> grants;
        // receivedOf comes from the fixture and gives the events of this type received since the
        // last look. An event from any other allower fails the expectation but is still added to
        // the result.
        for (const RemoteControlEnabledEvent& event : receivedOf<RemoteControlEnabledEvent>(client)) {
            EXPECT_EQ(event.allowerUserId(), m_sharerId);
            grants.append({event.roomId(), event.enabledUserIds().values()});
        }
        return grants;
    }

    // Drains all three clients, so whatever a test checks next starts from empty.
    void expectNothingHeard()
    {
        for (SessionTestClient* client : {m_first, m_second, m_bystander})
            EXPECT_EQ(heard(client), QList<HeardGrant>());
    }

    qint64 m_sharerId = 0;
    qint64 m_firstId = 0;
    qint64 m_secondId = 0;
    UserSession* m_sharerSession = nullptr;
    SessionTestClient* m_first = nullptr;
    SessionTestClient* m_second = nullptr;
    SessionTestClient* m_bystander = nullptr;
};

TEST_F(RemoteControlAccessKeeperTest, GrantsAndWithdrawalsReachTheUsersConcerned)
{
    // A client's list in any order and with repeats counts as the set it names.
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_secondId, m_firstId, m_secondId});
    // The repeated id collapses: each of the two users hears one grant that names each of them
    // once.
    const QList<qint64> both{m_firstId, m_secondId};
    EXPECT_EQ(heard(m_first), QList<HeardGrant>({{kSharedRoomId, both}}));
    EXPECT_EQ(heard(m_second), QList<HeardGrant>({{kSharedRoomId, both}}));
    // The bystander is not named in the set, so it is sent nothing.
    EXPECT_EQ(heard(m_bystander), QList<HeardGrant>());
    EXPECT_TRUE(keeper()->isAccessGranted(m_firstId, kSharedRoomId));
    EXPECT_TRUE(keeper()->isAccessGranted(m_secondId, kSharedRoomId));
    // A grant belongs to one room: the same user holds nothing in the other room.
    EXPECT_FALSE(keeper()->isAccessGranted(m_firstId, kOtherSharedRoomId));

    // The same set again, in another order, is not announced a second time.
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_secondId, m_firstId});
    expectNothingHeard();

    // First drops out of the set. It hears an empty set for the room, and second hears the new
    // set, so everyone who was granted before the change is told.
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_secondId});
    EXPECT_EQ(heard(m_first), QList<HeardGrant>({{kSharedRoomId, {}}}));
    EXPECT_EQ(heard(m_second), QList<HeardGrant>({{kSharedRoomId, {m_secondId}}}));
    EXPECT_FALSE(keeper()->isAccessGranted(m_firstId, kSharedRoomId));
    EXPECT_TRUE(keeper()->isAccessGranted(m_secondId, kSharedRoomId));

    // First was already out and hears nothing; only second, who loses access now, hears the empty
    // set.
    keeper()->setRemoteControlEnabled(kSharedRoomId, {});
    EXPECT_EQ(heard(m_first), QList<HeardGrant>());
    EXPECT_EQ(heard(m_second), QList<HeardGrant>({{kSharedRoomId, {}}}));
    EXPECT_FALSE(keeper()->isAccessGranted(m_secondId, kSharedRoomId));

    // Clearing a room that is already empty stays silent.
    keeper()->setRemoteControlEnabled(kSharedRoomId, {});
    expectNothingHeard();
}

TEST_F(RemoteControlAccessKeeperTest, FinishedScreenSharingWithdrawsTheRoomsGrants)
{
    // Finishing a room that holds no grant sends nothing.
    keeper()->onScreenSharingFinished(kSharedRoomId);
    expectNothingHeard();
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_firstId});
    keeper()->setRemoteControlEnabled(kOtherSharedRoomId, {m_secondId});
    // These two calls drain the grants' own events, so only the withdrawal is checked below.
    heard(m_first);
    heard(m_second);
    keeper()->onScreenSharingFinished(kSharedRoomId);
    EXPECT_EQ(heard(m_first), QList<HeardGrant>({{kSharedRoomId, {}}}));
    // The other room's grant is left as it was and is not announced again.
    EXPECT_EQ(heard(m_second), QList<HeardGrant>());
    EXPECT_TRUE(keeper()->isAccessGranted(m_secondId, kOtherSharedRoomId));
}

TEST_F(RemoteControlAccessKeeperTest, EndOfTheSharingSessionWithdrawsEveryGrant)
{
    keeper()->setRemoteControlEnabled(kOtherSharedRoomId, {m_firstId});
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_firstId, m_secondId});
    heard(m_first);
    heard(m_second);
    // Deleting the sharer's session withdraws both rooms. First, granted in both, hears an empty
    // set for each, with kSharedRoomId before kOtherSharedRoomId even though it was granted
    // second.
    delete m_sharerSession;
    EXPECT_EQ(heard(m_first), QList<HeardGrant>({{kSharedRoomId, {}}, {kOtherSharedRoomId, {}}}));
    EXPECT_EQ(heard(m_second), QList<HeardGrant>({{kSharedRoomId, {}}}));
    EXPECT_EQ(heard(m_bystander), QList<HeardGrant>());
}

TEST_F(RemoteControlAccessKeeperTest, GrantedUserLoggingInAgainLearnsItsGrantsOnTheNextPass)
{
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_firstId, m_secondId});
    keeper()->setRemoteControlEnabled(kOtherSharedRoomId, {m_secondId});
    heard(m_first);
    heard(m_second);
    // connectClient(nullptr) leaves the connection unbound. The session is made directly in the
    // pool rather than through createSession, so no event loop pass runs between creating it and
    // binding the client.
    SessionTestClient* firstAgain = connectClient(nullptr);
    UserSession* session = m_server->userSessionPool()->createUserSession(
        m_firstId, generateUserSessionId(), ClientType::MacOS, QString(), QString(), QByteArray(), false);
    // The client is bound before the pass, so whatever the keeper sends the new session during
    // that pass reaches it.
    firstAgain->m_connection->setUserSessionId(session->userSessionId());
    // The keeper tells the new session about its grants during this pass, not at the moment the
    // session is created.
    passEventLoop();
    // Each session of the user hears it; other users do not.
    const QList<HeardGrant> expected{{kSharedRoomId, {m_firstId, m_secondId}}};
    EXPECT_EQ(heard(firstAgain), expected);
    // m_first is another session of the same user and hears the room again too;
    // kOtherSharedRoomId, where first has no grant, is not sent.
    EXPECT_EQ(heard(m_first), expected);
    EXPECT_EQ(heard(m_second), QList<HeardGrant>());
    EXPECT_EQ(heard(m_bystander), QList<HeardGrant>());
}

// The keeper listens to log-ins only while it holds grants: once every
// grant has ended, by either way, a user logging in again hears nothing; a
// new grant brings the listening back.
TEST_F(RemoteControlAccessKeeperTest, LoggingInAgainAfterTheGrantsEndedHearsNothingUntilTheNextGrant)
{
    // The same log-in as in the previous test, pass included, returning the new session's client.
    const auto logInFirstAgain = [this] {
        SessionTestClient* client = connectClient(nullptr);
        UserSession* session = m_server->userSessionPool()->createUserSession(
            m_firstId, generateUserSessionId(), ClientType::MacOS, QString(), QString(), QByteArray(), false);
        client->m_connection->setUserSessionId(session->userSessionId());
        passEventLoop();
        return client;
    };
    // The two ways of ending the only grant are tried in turn on the same fixture.
    const std::function<void()> endings[] = {
        [this] { keeper()->setRemoteControlEnabled(kSharedRoomId, {}); },
        [this] { keeper()->onScreenSharingFinished(kSharedRoomId); },
    };
    for (const auto& end : endings) {
        // Each round grants and then ends the grant before the log-in, so the keeper holds no
        // grant when the user logs in.
        keeper()->setRemoteControlEnabled(kSharedRoomId, {m_firstId});
        end();
        // Drains first's grant and its withdrawal.
        heard(m_first);
        EXPECT_EQ(heard(logInFirstAgain()), QList<HeardGrant>());
        // This also drains m_first, whose other session gets nothing on this log-in either.
        expectNothingHeard();
    }
    // A fresh grant after both rounds: the new log-in hears it, which shows the keeper listens
    // again.
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_firstId});
    heard(m_first);
    EXPECT_EQ(heard(logInFirstAgain()), QList<HeardGrant>({{kSharedRoomId, {m_firstId}}}));
}

TEST_F(RemoteControlAccessKeeperTest, GrantsInMoreRoomsThanTheBoundAreRefused)
{
    // Any starting id works. The loop grants exactly kMaxGrantedRooms consecutive rooms; with a
    // bound of 3 it would grant rooms 1000, 1001 and 1002.
    constexpr qint64 kFirstRoomId = 1000;
    const qint64 lastRoomId = kFirstRoomId + RemoteControlAccessKeeper::kMaxGrantedRooms - 1;
    for (qint64 roomId = kFirstRoomId; roomId <= lastRoomId; ++roomId)
        ASSERT_TRUE(keeper()->setRemoteControlEnabled(roomId, {m_firstId}));
    // First hears one event for each room granted.
    EXPECT_EQ(heard(m_first).size(), RemoteControlAccessKeeper::kMaxGrantedRooms);

    // One room more is refused, unheard; the rooms already granted change as before.
    EXPECT_FALSE(keeper()->setRemoteControlEnabled(lastRoomId + 1, {m_firstId}));
    EXPECT_FALSE(keeper()->isAccessGranted(m_firstId, lastRoomId + 1));
    expectNothingHeard();
    // A room already counted can still change at the bound, and second, newly named, hears it.
    EXPECT_TRUE(keeper()->setRemoteControlEnabled(lastRoomId, {m_firstId, m_secondId}));
    EXPECT_EQ(heard(m_second), QList<HeardGrant>({{lastRoomId, {m_firstId, m_secondId}}}));

    // A withdrawn room frees its place.
    EXPECT_TRUE(keeper()->setRemoteControlEnabled(kFirstRoomId, {}));
    // With kFirstRoomId cleared, one place is free, so the room refused above now fits.
    EXPECT_TRUE(keeper()->setRemoteControlEnabled(lastRoomId + 1, {m_firstId}));
    EXPECT_TRUE(keeper()->isAccessGranted(m_firstId, lastRoomId + 1));
}

TEST_F(RemoteControlAccessKeeperTest, SessionCreatedJustBeforeAGrantHearsItOnce)
{
    // The same log-in as above, except that the grant comes after binding and before the event
    // loop pass.
    SessionTestClient* firstAgain = connectClient(nullptr);
    UserSession* session = m_server->userSessionPool()->createUserSession(
        m_firstId, generateUserSessionId(), ClientType::MacOS, QString(), QString(), QByteArray(), false);
    firstAgain->m_connection->setUserSessionId(session->userSessionId());
    // The grant comes before the event loop has passed since the log-in.
    keeper()->setRemoteControlEnabled(kSharedRoomId, {m_firstId});
    // The grant's delivery and the keeper's reaction to the log-in both fall in this pass; the
    // check is that the new session hears the grant once and not twice.
    passEventLoop();
    const QList<HeardGrant> expected{{kSharedRoomId, {m_firstId}}};
    EXPECT_EQ(heard(firstAgain), expected);
    EXPECT_EQ(heard(m_first), expected);
    EXPECT_EQ(heard(m_second), QList<HeardGrant>());
}

} // namespace
