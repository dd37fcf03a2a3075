/*
 * Checks that changes to rights and room memberships reach state that already exists. One part
 * covers the intercom summaries of live sessions: they are trimmed, and room mates are told. The
 * other covers the marks that force users to change their password, which are cleared. The
 * intercom fixture puts a listener in a private room and a public room with a room mate. The
 * listener listens in both rooms and talks only in the public one. Each test changes a right or a
 * membership through an engine, then reads the listener's stored summary and counts the summaries
 * the room mate was sent. The password fixture creates users with or without the mark and moves
 * the basic right between states.
 */
#include "ManagerServerFixture.h"

#include "TalmexServer.h"
#include "engine/Engine.h"
#include "engine/RoomEngine.h"
#include "engine/ServerPropertyEngine.h"
#include "engine/UserEngine.h"
#include "engine/UserToRoomRelationEngine.h"
#include "messages/CallAndEntityEventMessages.h"
#include "permissions/GlobalPermissions.h"
#include "permissions/RoomPermissions.h"
#include "room/Room.h"
#include "room/UserToRoomRelation.h"
#include "session/UserSession.h"
#include "user/User.h"

using client_server_protocol::UserIntercomSummaryUpdatedEvent;

namespace {

// A listener who is in a private room and a public room with a room mate,
// listening in both from one session.
class IntercomPermissionsWatcherTest : public ManagerServerFixture {
protected:
    // Base setup comes first, then the server starts listening before any user, room or session is
    // made. Only the room mate gets a connected client, so it alone can be asked what it heard;
    // the listener's session has no client.
    void SetUp() override
    {
        ManagerServerFixture::SetUp();
        startManagerServer();
        m_listenerId = createUser(QStringLiteral("listener"));
        const qint64 roomMateId = createUser(QStringLiteral("roommate"));
        m_engine->roomEngine()->createPrivateRoom(m_listenerId, roomMateId);
        m_privateRoomId = m_engine->roomEngine()->getPrivateRoomByUserIds(m_listenerId, roomMateId).roomId();
        m_publicRoomId = createRoom({m_listenerId, roomMateId});
        m_session = createSession(m_listenerId, ClientType::Windows);
        m_roomMate = connectClient(createSession(roomMateId, ClientType::Windows));
        // The listener listens in both rooms and talks only in the public one; the room ids are
        // sorted so later comparisons of room id lists line up element by element.
        m_session->setUserIntercomSummary(
            intercomSummary(m_listenerId, ascending({m_privateRoomId, m_publicRoomId}), {m_publicRoomId}));
        // Reading drains what the room mate got during setup, so announcementCount starts from
        // zero in every test.
        receivedMessages(m_roomMate);
    }

    // QList equality is element by element, so every expected list goes through the same sort. For
    // example, if the ids were private 7 and public 4, the result would be {4, 7}.
    static QList<qint64> ascending(QList<qint64> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // How many intercom summaries the room mate was sent since the last look.
    int announcementCount()
    {
        // Reading the messages also drops them, so two calls with no change in between give a
        // count, then 0.
        int count = 0;
        for (const SessionTestClient::MessagePtr& message : receivedMessages(m_roomMate))
            count += message->type() == UserIntercomSummaryUpdatedEvent::kType ? 1 : 0;
        return count;
    }

    qint64 m_listenerId = 0;
    qint64 m_privateRoomId = 0;
    qint64 m_publicRoomId = 0;
    UserSession* m_session = nullptr;
    SessionTestClient* m_roomMate = nullptr;
};

// Denying screen sharing in private rooms is not an intercom right: no announcement is sent, and
// the listener still listens in both rooms.
TEST_F(IntercomPermissionsWatcherTest, BasicRoomRightsTrimTheSummariesOfLiveSessions)
{
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    RoomPermissions privateRights = properties->getBasicPrivateRoomPermissions();
    privateRights.m_canShareScreen = PermissionState::Denied;
    properties->setBasicPrivateRoomPermissions(privateRights);
    EXPECT_EQ(announcementCount(), 0) << "not an intercom right";
    EXPECT_EQ(m_session->userIntercomSummary().peersToReceiveAudioFrom().roomIds(),
              ascending({m_privateRoomId, m_publicRoomId}));

    // Denying listening in private rooms takes only the private room out of the listen list; the
    // talk list keeps the public room, and one summary is announced.
    privateRights.m_canIntercomListen = PermissionState::Denied;
    properties->setBasicPrivateRoomPermissions(privateRights);
    EXPECT_EQ(m_session->userIntercomSummary(), intercomSummary(m_listenerId, {m_publicRoomId}, {m_publicRoomId}));
    EXPECT_EQ(announcementCount(), 1);

    // Denying intercom use in public rooms empties both lists, since the private room was already
    // gone from listening; this is again a single announcement.
    RoomPermissions publicRights = properties->getBasicPublicRoomPermissions();
    publicRights.m_canUseIntercom = PermissionState::Denied;
    properties->setBasicPublicRoomPermissions(publicRights);
    EXPECT_EQ(m_session->userIntercomSummary(), intercomSummary(m_listenerId, {}, {}));
    EXPECT_EQ(announcementCount(), 1);
}

TEST_F(IntercomPermissionsWatcherTest, RoomsOwnRightsTrimTheSummariesOfItsMembers)
{
    // The room is rebuilt from all its fields with only its specific rights changed and its
    // modification time raised by one.
    Room room = m_engine->roomEngine()->getRoomByRoomId(m_publicRoomId);
    RoomProperties properties = room.properties();
    properties.m_specificRoomPermissions.m_canIntercomTalk = PermissionState::Denied;
    m_engine->roomEngine()->updateRoom(Room(room.roomId(), room.roomType(), room.roomName(), properties,
                                            room.createdUtcMillis(), room.lastModifiedUtcMillis() + 1));
    // Denying talk in this one room empties the talk list but leaves listening in both rooms.
    EXPECT_EQ(m_session->userIntercomSummary(),
              intercomSummary(m_listenerId, ascending({m_privateRoomId, m_publicRoomId}), {}));
    EXPECT_EQ(announcementCount(), 1);
}

// The outsider's summary is stored straight on the session and names a room the outsider is not
// in; only the listener is in that room.
TEST_F(IntercomPermissionsWatcherTest, JoiningARoomRefiltersOnlyTheJoiningUsersSessions)
{
    // Summaries stored without the filter name a room neither user is in.
    const qint64 outsiderId = createUser(QStringLiteral("outsider"));
    const qint64 otherRoomId = createRoom({m_listenerId});
    UserSession* outsider = createSession(outsiderId, ClientType::Windows);
    const UserIntercomSummary unfiltered = intercomSummary(outsiderId, {otherRoomId});
    outsider->setUserIntercomSummary(unfiltered);
    const qint64 bystanderId = createUser(QStringLiteral("bystander"));
    UserSession* bystander = createSession(bystanderId, ClientType::Windows);
    bystander->setUserIntercomSummary(intercomSummary(bystanderId, {otherRoomId}));

    // The bystander is already a member of the room the outsider then joins.
    const qint64 joinedRoomId = createRoom({bystanderId});
    m_engine->userToRoomRelationEngine()->createUserToRoomRelation(
        UserToRoomRelation(outsiderId, joinedRoomId, UserToRoomRelationProperties()));
    // The outsider's join filters its summary and drops the room it never belonged to, while the
    // bystander, who did not join, keeps its unfiltered summary.
    EXPECT_EQ(outsider->userIntercomSummary(), intercomSummary(outsiderId, {}));
    EXPECT_EQ(bystander->userIntercomSummary(), intercomSummary(bystanderId, {otherRoomId}));
}

TEST_F(IntercomPermissionsWatcherTest, LeavingARoomOrItsDeletionTakesItOutOfTheSummaries)
{
    // A user removed from a room no longer listens or talks in it.
    m_engine->userToRoomRelationEngine()->deleteUserToRoomRelation(m_listenerId, m_publicRoomId);
    // Leaving the public room drops it from both lists; the private room is still listened in, and
    // one summary is announced.
    EXPECT_EQ(m_session->userIntercomSummary(), intercomSummary(m_listenerId, {m_privateRoomId}, {}));
    EXPECT_EQ(announcementCount(), 1);

    // Deleting a room removes its memberships, and so the room from the
    // summaries of its members.
    m_engine->roomEngine()->deleteRoom(m_privateRoomId);
    // Deleting the private room leaves the summary empty.
    EXPECT_EQ(m_session->userIntercomSummary(), intercomSummary(m_listenerId, {}, {}));
}

// A global right unrelated to the intercom causes no announcement to the room mate.
TEST_F(IntercomPermissionsWatcherTest, OtherServerPropertiesChangeNothing)
{
    ServerPropertyEngine* properties = m_engine->serverPropertyEngine();
    GlobalPermissions global = properties->getBasicGlobalPermissions();
    global.m_canCreatePublicRoom = PermissionState::Denied;
    properties->setBasicGlobalPermissions(global);
    EXPECT_EQ(announcementCount(), 0);
}

// Users marked to change their password, and the basic right to do so.
class CanChangePasswordWatcherTest : public ManagerServerFixture {
protected:
    void SetUp() override
    {
        ManagerServerFixture::SetUp();
        startManagerServer();
    }

    // Rebuilds the user with every field copied, except that the mark is set as asked and the
    // modification time is 2. DenyingTheRightClearsEveryMark checks that clearing raises the time
    // past that 2.
    qint64 createMarkedUser(const QString& userName, bool isMarked)
    {
        const qint64 userId = createUser(userName);
        const User user = m_engine->userEngine()->getUserByUserId(userId);
        UserProperties properties = user.properties();
        properties.m_isUserForcedToChangeItsPassword = isMarked;
        m_engine->userEngine()->updateUser(User(userId, user.userName(), user.passwordHash(), user.status(),
                                                user.isAdmin(), properties, user.createdUtcMillis(), 2));
        return userId;
    }

    // Reads the stored user again, so the answer reflects what any watcher wrote.
    bool isMarked(qint64 userId)
    {
        return m_engine->userEngine()->getUserByUserId(userId).properties().m_isUserForcedToChangeItsPassword;
    }

    // Reads the global rights, changes one of them and writes them back, so the other rights keep
    // their values.
    void setCanChangePassword(PermissionState state)
    {
        GlobalPermissions global = m_engine->serverPropertyEngine()->getBasicGlobalPermissions();
        global.m_canChangePassword = state;
        m_engine->serverPropertyEngine()->setBasicGlobalPermissions(global);
    }
};

TEST_F(CanChangePasswordWatcherTest, DenyingTheRightClearsEveryMark)
{
    // The right starts Granted, so the later move to Denied is a real change.
    setCanChangePassword(PermissionState::Granted);
    const qint64 first = createMarkedUser(QStringLiteral("first"), true);
    const qint64 second = createMarkedUser(QStringLiteral("second"), true);
    const qint64 unmarked = createMarkedUser(QStringLiteral("unmarked"), false);
    const QString secondHash = m_engine->userEngine()->getUserByUserId(second).passwordHash();

    // Changing a different global right leaves the marks alone.
    GlobalPermissions global = m_engine->serverPropertyEngine()->getBasicGlobalPermissions();
    global.m_canCreatePublicRoom = PermissionState::Denied;
    m_engine->serverPropertyEngine()->setBasicGlobalPermissions(global);
    EXPECT_TRUE(isMarked(first)) << "another right changed";

    // The move to Denied clears the mark of every user; the unmarked user simply stays unmarked.
    setCanChangePassword(PermissionState::Denied);
    EXPECT_FALSE(isMarked(first));
    EXPECT_FALSE(isMarked(second));
    EXPECT_FALSE(isMarked(unmarked));
    // Clearing touches only the mark: the hash and the name are kept, and the modification time
    // rises above the 2 set at creation.
    const User cleared = m_engine->userEngine()->getUserByUserId(second);
    EXPECT_EQ(cleared.passwordHash(), secondHash);
    EXPECT_EQ(cleared.userName(), QStringLiteral("second"));
    EXPECT_GT(cleared.lastModifiedUtcMillis(), 2);
}

TEST_F(CanChangePasswordWatcherTest, OnlyAChangeToDeniedClears)
{
    struct Case {
        PermissionState from;
        PermissionState to;
        bool clears;
    };
    // Each case sets the first state, creates a fresh marked user, then sets the second state;
    // only the two moves into Denied should clear that user.
    const Case cases[] = {
        {PermissionState::Granted, PermissionState::Denied, true},
        {PermissionState::Inherited, PermissionState::Denied, true},
        {PermissionState::Denied, PermissionState::Granted, false},
        {PermissionState::Denied, PermissionState::Inherited, false},
        {PermissionState::Granted, PermissionState::Inherited, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index);
        setCanChangePassword(c.from);
        // The index makes each user name unique and also serves as the trace label of the case.
        const qint64 userId = createMarkedUser(QStringLiteral("user%1").arg(index++), true);
        setCanChangePassword(c.to);
        EXPECT_EQ(isMarked(userId), !c.clears);
    }
    // Storing Denied again changes nothing and clears nothing.
    setCanChangePassword(PermissionState::Denied);
    const qint64 late = createMarkedUser(QStringLiteral("late"), true);
    setCanChangePassword(PermissionState::Denied);
    EXPECT_TRUE(isMarked(late));
}

} // namespace
