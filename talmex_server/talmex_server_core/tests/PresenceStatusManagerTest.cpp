/*
 * Checks how the presence manager derives each user's final status and announces changes to the
 * users related to that user. The final status depends on the user's sessions, client types,
 * idleness, intercom summary and any chosen status. The fixture logs in a subject watched by three
 * observers: a room mate, an administrator and a stranger who shares nothing with the subject.
 * After each action, announcements() runs the event loop and gathers, for each observer in that
 * fixed order, the statuses it was sent. heardByRelated then states the expected result: the room
 * mate and the administrator hear the statuses, and the stranger hears nothing.
 */
#include "ManagerServerFixture.h"

#include "PresenceStatusManager.h"
#include "TalmexServer.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"
#include "tcp_connection/TcpConnection.h"

using client_server_protocol::PresenceStatusChangedEvent;

namespace {

// A subject user and three observers with a client each: one sharing a room
// with the subject, an administrator, and one who shares nothing with it.
class PresenceStatusManagerTest : public ManagerServerFixture {
protected:
    // The observers log in before any test acts. The event loop is run and their messages are
    // drained, so only announcements about the subject's later actions are counted.
    void SetUp() override
    {
        ManagerServerFixture::SetUp();
        startManagerServer();
        m_subjectId = createUser(QStringLiteral("subject"));
        const qint64 roomMateId = createUser(QStringLiteral("roommate"));
        const qint64 adminId = createUser(QStringLiteral("admin"), true);
        const qint64 strangerId = createUser(QStringLiteral("stranger"));
        createRoom({m_subjectId, roomMateId});
        m_roomMate = connectClient(createSession(roomMateId, ClientType::Windows));
        m_admin = connectClient(createSession(adminId, ClientType::Windows));
        m_stranger = connectClient(createSession(strangerId, ClientType::Windows));
        passEventLoop();
        for (SessionTestClient* client : observers())
            receivedMessages(client);
    }

    PresenceStatusManager* presence() const { return m_server->presenceStatusManager(); }
    // The order here, room mate, administrator, stranger, is the order of the lists that
    // announcements and heardByRelated produce.
    QList<SessionTestClient*> observers() const { return {m_roomMate, m_admin, m_stranger}; }

    // A log-in as a client does it: the session is created and the client's
    // connection bound to it in the same pass.
    UserSession* logIn(qint64 userId, ClientType clientType = ClientType::Windows)
    {
        // Web sessions get no connected client; other types connect a client with no session
        // first, then bind it to the session it is given.
        SessionTestClient* client = clientType == ClientType::Web ? nullptr : connectClient(nullptr);
        UserSession* session = m_server->userSessionPool()->createUserSession(
            userId, generateUserSessionId(), clientType, QString(), QString(), QByteArray(), false);
        if (client)
            client->m_connection->setUserSessionId(session->userSessionId());
        return session;
    }

    // What each observer heard about the subject since the last look: the
    // presence statuses announced, in order.
    QList<QList<int>> announcements()
    {
        passEventLoop();
        QList<QList<int>> heard;
        for (SessionTestClient* client : observers()) {
            QList<int> statuses;
            for (const PresenceStatusChangedEvent& event : receivedOf<PresenceStatusChangedEvent>(client)) {
                EXPECT_EQ(event.presenceStatuses().keys(), QList<qint64>{m_subjectId});
                statuses.append(event.presenceStatuses().value(m_subjectId).value());
            }
            heard.append(statuses);
        }
        return heard;
    }

    // The room mate and the administrator heard these statuses; the stranger nothing.
    static QList<QList<int>> heardByRelated(const QList<int>& statuses) { return {statuses, statuses, {}}; }

    qint64 m_subjectId = 0;
    SessionTestClient* m_roomMate = nullptr;
    SessionTestClient* m_admin = nullptr;
    SessionTestClient* m_stranger = nullptr;
};

TEST_F(PresenceStatusManagerTest, LogInIsAnnouncedOnTheNextPassToRelatedUsers)
{
    logIn(m_subjectId);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Available}));
    EXPECT_EQ(presence()->finalPresenceStatus(m_subjectId), PresenceStatus::Available);
}

TEST_F(PresenceStatusManagerTest, FinalStatusFollowsSessionsIdlenessAndIntercom)
{
    struct SessionSpec {
        ClientType clientType;
        bool isIdle;
    };
    struct Case {
        const char* name;
        QList<SessionSpec> sessions;
        // A default-constructed summary means no summary is set; otherwise the lists are copied
        // into a summary with the real user id once that id exists.
        UserIntercomSummary summary; // of the first session; user id filled in
        PresenceStatus chosen;
        PresenceStatus expected;
    };
    const auto summary = [](const QList<qint64>& listen, const QList<qint64>& talk, const QList<qint64>& watch) {
        return intercomSummary(0, listen, talk, watch);
    };
    const SessionSpec desktop{ClientType::Windows, false};
    const SessionSpec idleDesktop{ClientType::LinuxDesktop, true};
    const SessionSpec web{ClientType::Web, false};
    // A few rows are worth noting. A web session alone counts as Away. Idleness outranks
    // listening. Watching video alone stays Available. A chosen Sleeping outranks BusyMeeting. A
    // chosen Available while idle still gives Away. With no session, the result is Offline
    // whatever was chosen.
    const Case cases[] = {
        {"no session", {}, {}, PresenceStatus::Undefined, PresenceStatus::Offline},
        {"desktop", {desktop}, {}, PresenceStatus::Undefined, PresenceStatus::Available},
        {"web alone", {web}, {}, PresenceStatus::Undefined, PresenceStatus::Away},
        {"idle desktop", {idleDesktop}, {}, PresenceStatus::Undefined, PresenceStatus::Away},
        {"one idle, one active", {idleDesktop, desktop}, {}, PresenceStatus::Undefined, PresenceStatus::Available},
        {"both idle", {idleDesktop, idleDesktop}, {}, PresenceStatus::Undefined, PresenceStatus::Away},
        {"idle and web", {idleDesktop, web}, {}, PresenceStatus::Undefined, PresenceStatus::Away},
        {"listening", {desktop}, summary({3}, {}, {}), PresenceStatus::Undefined, PresenceStatus::BusyMeeting},
        {"talking", {desktop}, summary({}, {3}, {}), PresenceStatus::Undefined, PresenceStatus::BusyMeeting},
        {"watching video only", {desktop}, summary({}, {}, {3}), PresenceStatus::Undefined,
         PresenceStatus::Available},
        {"listening while away", {idleDesktop}, summary({3}, {}, {}), PresenceStatus::Undefined,
         PresenceStatus::Away},
        {"chose sleeping", {desktop}, summary({3}, {}, {}), PresenceStatus::Sleeping, PresenceStatus::Sleeping},
        {"chose busy on the web", {web}, {}, PresenceStatus::BusyWorking, PresenceStatus::BusyWorking},
        {"chose available while idle", {idleDesktop}, {}, PresenceStatus::Available, PresenceStatus::Away},
        {"chose sleeping, no session", {}, {}, PresenceStatus::Sleeping, PresenceStatus::Offline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the user name, so every case has a user of its own with no
        // leftover sessions.
        const qint64 userId = createUser(QString::fromLatin1(c.name));
        QList<UserSession*> sessions;
        for (const SessionSpec& spec : c.sessions) {
            UserSession* session = logIn(userId, spec.clientType);
            session->setIdleState(spec.isIdle);
            sessions.append(session);
        }
        if (!c.summary.isNull())
            sessions.first()->setUserIntercomSummary(UserIntercomSummary(
                userId, c.summary.peersToReceiveAudioFrom(), c.summary.peersToStreamAudioTo(),
                c.summary.peersToReceiveCameraFrom(), c.summary.peersToStreamCameraTo()));
        // A chosen status of Undefined stands for no choice, so nothing is set.
        if (!(c.chosen == PresenceStatus::Undefined))
            presence()->setPresenceStatus(userId, c.chosen);
        passEventLoop();
        EXPECT_EQ(presence()->finalPresenceStatus(userId).name(), c.expected.name());
    }
}

TEST_F(PresenceStatusManagerTest, ChosenStatusOutlivesTheSessions)
{
    UserSession* session = logIn(m_subjectId);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Available}));
    // A chosen status replaces the status derived from the session right away.
    presence()->setPresenceStatus(m_subjectId, PresenceStatus::Sleeping);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Sleeping}));
    // Going idle under a chosen Sleeping leaves the final status as it was, so nothing is
    // announced.
    session->setIdleState(true);
    EXPECT_EQ(announcements(), heardByRelated({}));
    // Deleting the only session ends it: the subject becomes Offline. The choice survives, though,
    // and the next log-in announces Sleeping again.
    delete session;
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Offline}));
    logIn(m_subjectId);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Sleeping}));
    presence()->setPresenceStatus(m_subjectId, PresenceStatus::Available);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Available}));
}

TEST_F(PresenceStatusManagerTest, SameStatusTwiceIsAnnouncedOnce)
{
    logIn(m_subjectId);
    presence()->setPresenceStatus(m_subjectId, PresenceStatus::BusyWorking);
    // The second set of the same status changes nothing, so it adds no announcement; a third set
    // after that look announces nothing either.
    presence()->setPresenceStatus(m_subjectId, PresenceStatus::BusyWorking);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::BusyWorking}));
    presence()->setPresenceStatus(m_subjectId, PresenceStatus::BusyWorking);
    EXPECT_EQ(announcements(), heardByRelated({}));
}

TEST_F(PresenceStatusManagerTest, AskingForAnOfflineUserAnnouncesNothing)
{
    // Asking for an offline user's status gives Offline and sends no event.
    EXPECT_EQ(presence()->finalPresenceStatus(m_subjectId), PresenceStatus::Offline);
    EXPECT_EQ(announcements(), heardByRelated({}));
    // A log-in that has only a web session is announced as Away.
    logIn(m_subjectId, ClientType::Web);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Away}));
}

TEST_F(PresenceStatusManagerTest, AskingInTheLogInsPassLosesNoAnnouncement)
{
    // Another client asks for the subject's status in the same pass as the
    // subject's log-in, before the announcement of the log-in is made.
    logIn(m_subjectId);
    // The status asked for in the log-in's own pass is already Available, and that answer does not
    // swallow the announcement that follows on the next pass.
    EXPECT_EQ(presence()->finalPresenceStatus(m_subjectId), PresenceStatus::Available);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Available}));
    EXPECT_EQ(presence()->finalPresenceStatus(m_subjectId), PresenceStatus::Available);
}

TEST_F(PresenceStatusManagerTest, IntercomRoomsMakeAUserBusyInAMeeting)
{
    UserSession* session = logIn(m_subjectId);
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::Available}));
    // A summary that only watches video leaves the subject Available; adding listening to a room
    // makes the subject BusyMeeting.
    session->setUserIntercomSummary(intercomSummary(m_subjectId, {}, {}, {5}));
    EXPECT_EQ(announcements(), heardByRelated({})) << "watching video does not count";
    session->setUserIntercomSummary(intercomSummary(m_subjectId, {5}, {}, {5}));
    EXPECT_EQ(announcements(), heardByRelated({PresenceStatus::BusyMeeting}));
}

} // namespace
