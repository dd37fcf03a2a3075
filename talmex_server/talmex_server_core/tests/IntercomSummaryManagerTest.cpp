/*
 * Tests how IntercomSummaryManager merges the intercom summaries of a user's sessions into one per
 * user and announces it to users who share a room with that user. The fixture gives the talker two
 * sessions without clients, plus a connected room mate and a connected stranger.
 * announcedListenLists drains the room mate's summary events, returning each one's listen-room
 * list, and also checks that the stranger got none. The tests expect sorted merging, an
 * announcement on every session summary change, and dropping a session's rooms when it ends or
 * loses its last connection.
 */
#include "ManagerServerFixture.h"

#include "IntercomSummaryManager.h"
#include "TalmexServer.h"
#include "messages/CallAndEntityEventMessages.h"
#include "TestUtil.h"
#include "session/UserSession.h"
#include "tcp_connection/TcpConnection.h"

using client_server_protocol::UserIntercomSummaryUpdatedEvent;

namespace {

// A user with two sessions, a room mate and a stranger watching.
class IntercomSummaryManagerTest : public ManagerServerFixture {
protected:
    void SetUp() override
    {
        ManagerServerFixture::SetUp();
        startManagerServer();
        m_talkerId = createUser(QStringLiteral("talker"));
        const qint64 roomMateId = createUser(QStringLiteral("roommate"));
        const qint64 strangerId = createUser(QStringLiteral("stranger"));
        // Only the room mate shares a room with the talker, so only the room mate should receive
        // the talker's summaries.
        createRoom({m_talkerId, roomMateId});
        m_session1 = createSession(m_talkerId, ClientType::Windows);
        m_session2 = createSession(m_talkerId, ClientType::Web);
        m_roomMate = connectClient(createSession(roomMateId, ClientType::Windows));
        m_stranger = connectClient(createSession(strangerId, ClientType::Windows));
    }

    IntercomSummaryManager* manager() const { return m_server->intercomSummaryManager(); }

    // The listen lists of the summaries the room mate was sent since the
    // last look; the stranger must have been sent none.
    QList<QList<qint64>> announcedListenLists()
    {
        QList<QList<qint64>> lists;
        // Only the room ids the talker receives audio from are compared; the other summary lists
        // are checked through userIntercomSummary instead.
        for (const UserIntercomSummaryUpdatedEvent& event : receivedOf<UserIntercomSummaryUpdatedEvent>(m_roomMate)) {
            EXPECT_EQ(event.userIntercomSummary().userId(), m_talkerId);
            lists.append(event.userIntercomSummary().peersToReceiveAudioFrom().roomIds());
        }
        EXPECT_EQ(receivedOf<UserIntercomSummaryUpdatedEvent>(m_stranger).size(), 0);
        return lists;
    }

    qint64 m_talkerId = 0;
    UserSession* m_session1 = nullptr;
    UserSession* m_session2 = nullptr;
    SessionTestClient* m_roomMate = nullptr;
    SessionTestClient* m_stranger = nullptr;
};

TEST_F(IntercomSummaryManagerTest, SessionsCombineIntoOneSortedSummary)
{
    // Merging is expected to be a sorted, duplicate-free union per list, for example {3, 7} and
    // {5, 7} give {3, 5, 7}, and {9} and {2, 9} give {2, 9}. Each set call announces the merge at
    // that moment, so the room mate sees {3, 7} and then {3, 5, 7}.
    m_session1->setUserIntercomSummary(intercomSummary(m_talkerId, {3, 7}, {7}, {}, {9}));
    m_session2->setUserIntercomSummary(intercomSummary(m_talkerId, {5, 7}, {}, {4}, {2, 9}));
    const UserIntercomSummary combined = manager()->userIntercomSummary(m_talkerId);
    EXPECT_EQ(combined, intercomSummary(m_talkerId, {3, 5, 7}, {7}, {4}, {2, 9}));
    EXPECT_EQ(announcedListenLists(), QList<QList<qint64>>({{3, 7}, {3, 5, 7}}));
}

TEST_F(IntercomSummaryManagerTest, EndingASessionAnnouncesTheSummaryWithoutItsRooms)
{
    m_session1->setUserIntercomSummary(intercomSummary(m_talkerId, {3, 7}));
    m_session2->setUserIntercomSummary(intercomSummary(m_talkerId, {5, 7}));
    // Drains the two announcements made by the setters so only the effect of the deletion is
    // checked.
    announcedListenLists();
    delete m_session1;
    EXPECT_EQ(announcedListenLists(), QList<QList<qint64>>({{5, 7}}));
    EXPECT_EQ(manager()->userIntercomSummary(m_talkerId), intercomSummary(m_talkerId, {5, 7}));
}

TEST_F(IntercomSummaryManagerTest, SessionLosingItsLastConnectionLeavesItsRooms)
{
    // A phone keeps its session without a connection, but not its rooms.
    UserSession* phone = createSession(m_talkerId, ClientType::iOS, QStringLiteral("0123abcd"));
    SessionTestClient* phoneClient = connectClient(phone);
    m_session2->setUserIntercomSummary(intercomSummary(m_talkerId, {5}));
    phone->setUserIntercomSummary(intercomSummary(m_talkerId, {3}));
    announcedListenLists();
    // Aborting the phone's only connection must clear the phone session's own rooms, after which
    // the room mate hears the remaining {5} from the web session.
    phoneClient->m_connection->abort();
    ASSERT_TRUE(test_support::waitUntil(
        [&] { return phone->userIntercomSummary().peersToReceiveAudioFrom().roomIds().isEmpty(); }));
    EXPECT_EQ(announcedListenLists(), QList<QList<qint64>>({{5}}));
}

TEST_F(IntercomSummaryManagerTest, EndingASessionWithoutRoomsAnnouncesNothing)
{
    m_session2->setUserIntercomSummary(intercomSummary(m_talkerId, {5}));
    announcedListenLists();
    // Session 1 never set a summary, so ending it is expected to announce nothing.
    delete m_session1;
    EXPECT_EQ(announcedListenLists(), QList<QList<qint64>>());
}

TEST_F(IntercomSummaryManagerTest, UnchangedCombinedSummaryIsAnnouncedAgain)
{
    m_session1->setUserIntercomSummary(intercomSummary(m_talkerId, {3}));
    // Each set call announces again, even though the merged result is {3} both times.
    m_session2->setUserIntercomSummary(intercomSummary(m_talkerId, {3}));
    EXPECT_EQ(announcedListenLists(), QList<QList<qint64>>({{3}, {3}}));
}

TEST_F(IntercomSummaryManagerTest, UserSharingNoRoomIsAnnouncedToNobody)
{
    // The lone user shares no room, so no one is told, but the manager still holds the merged
    // summary.
    const qint64 loneId = createUser(QStringLiteral("lone"));
    UserSession* lone = createSession(loneId, ClientType::Windows);
    lone->setUserIntercomSummary(intercomSummary(loneId, {3}));
    EXPECT_EQ(announcedListenLists(), QList<QList<qint64>>());
    EXPECT_EQ(manager()->userIntercomSummary(loneId), intercomSummary(loneId, {3}));
}

TEST_F(IntercomSummaryManagerTest, UserWithoutSessionsHasAnEmptySummary)
{
    // An id with no sessions still yields a non-null summary with empty lists.
    const UserIntercomSummary summary = manager()->userIntercomSummary(12345);
    EXPECT_FALSE(summary.isNull());
    EXPECT_EQ(summary, intercomSummary(12345, {}));
}

} // namespace
