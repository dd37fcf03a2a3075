// The requests of a session about itself and about the sessions it can see,
// through a real server: setters reach the requester's own session; ping
// figures and presence cover the users sharing a room (everybody for an
// administrator).
#include "ProcessorServerFixture.h"

#include "RemoteControlAccessKeeper.h"
#include "TalmexServer.h"
#include "messages/ConnectionUpkeepMessages.h"
#include "messages/LoginResponseAndSyncMessages.h"
#include "messages/PasswordPermissionAndSessionMessages.h"
#include "messages/PermissionTokenAndPingResponses.h"
#include "messages/RemoteControlVideoAndCallMessages.h"
#include "messages/SearchPicturePresenceMessages.h"
#include "messages/SessionSettingsAndPresenceMessages.h"
#include "messages/UserAdministrationMessages.h"
#include "session/UserSession.h"
#include "session/UserSessionPool.h"

namespace {

namespace csp = client_server_protocol;
using namespace test_db;

// Gives tests access to the server's live session objects, so a test can check the server-side
// state a request changed, not just the answer it got.
class SessionRequestsTest : public ProcessorServerFixture {
protected:
    // Tests assert the returned pointer before dereferencing it.
    UserSession* sessionOf(const QByteArray& userSessionId) const
    {
        return m_server->userSessionPool()->findByUserSessionId(userSessionId);
    }
};

} // namespace

// Both clients log in as the same user, kMember, so the check separates the requester's own
// session from another session of the same account.
TEST_F(SessionRequestsTest, SettersChangeTheRequestersOwnSessionOnly)
{
    ProcessorTestClient* client = connectClient();
    UserSession* own = sessionOf(logIn(client, kMember));
    ProcessorTestClient* other = connectClient();
    UserSession* second = sessionOf(logIn(other, kMember));
    ASSERT_TRUE(own && second);

    const UserSessionSettings settings(true, false, true);
    ASSERT_TRUE(client->ask<csp::SetUserSessionSettingsResponse>(
        csp::SetUserSessionSettingsRequest(csp::Request::nextRequestId(), settings)));
    ASSERT_TRUE(client->ask<csp::SetIdleStateResponse>(csp::SetIdleStateRequest(csp::Request::nextRequestId(), true)));
    ASSERT_TRUE(client->ask<csp::SetVoIPDeviceTokenResponse>(
        csp::SetVoIPDeviceTokenRequest(csp::Request::nextRequestId(), QStringLiteral("voip"))));
    ASSERT_TRUE(client->ask<csp::SetPushNotificationEncryptionKeyResponse>(
        csp::SetPushNotificationEncryptionKeyRequest(csp::Request::nextRequestId(), QByteArray(32, 'k'))));

    // The second session of the same user keeps its default values (not idle, no token), which
    // shows that the setters act on a session rather than on the user.
    EXPECT_EQ(own->userSessionSettings(), settings);
    EXPECT_TRUE(own->idleState());
    EXPECT_EQ(own->voIpDeviceToken(), QStringLiteral("voip"));
    EXPECT_EQ(own->pushNotificationEncryptionKey(), QByteArray(32, 'k'));
    EXPECT_FALSE(second->idleState());
    EXPECT_TRUE(second->voIpDeviceToken().isEmpty());
}

TEST_F(SessionRequestsTest, PingFiguresAndPresenceCoverTheVisibleUsers)
{
    ProcessorTestClient* member = connectClient();
    UserSession* memberSession = sessionOf(logIn(member, kMember));
    ProcessorTestClient* member2 = connectClient();
    UserSession* member2Session = sessionOf(logIn(member2, kMember2));
    ProcessorTestClient* outsider = connectClient();
    UserSession* outsiderSession = sessionOf(logIn(outsider, kOutsider));
    ASSERT_TRUE(memberSession && member2Session && outsiderSession);
    // Ten samples for each session: kMember has 1..10, kMember2 has 101..110, and the outsider has
    // ten 7s.
    for (int sample = 1; sample <= 10; ++sample) {
        memberSession->pingTimes().append(sample);
        member2Session->pingTimes().append(100 + sample);
        outsiderSession->pingTimes().append(7);
    }

    // Asking for 3 samples returns each visible session's last three: 108, 109, 110 for kMember2
    // and 8, 9, 10 for the requester. The outsider shares no room and is missing. Each inner list
    // holds one session's samples.
    const auto times = member->ask<csp::PingTimesResponse>(csp::PingTimesRequest(csp::Request::nextRequestId(), 3));
    ASSERT_TRUE(times);
    EXPECT_EQ(times->pingTimes().samplesOfUser(kMember2), QList<QList<qint16>>({{108, 109, 110}}));
    EXPECT_EQ(times->pingTimes().samplesOfUser(kMember), QList<QList<qint16>>({{8, 9, 10}}));
    EXPECT_TRUE(times->pingTimes().samplesOfUser(kOutsider).isEmpty());
    // Asking for zero samples still lists kMember2's session, with an empty sample list.
    const auto none = member->ask<csp::PingTimesResponse>(csp::PingTimesRequest(csp::Request::nextRequestId(), 0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pingTimes().samplesOfUser(kMember2), QList<QList<qint16>>({{}}));

    // The score map holds one value per session of a user, so kMember2's single session gives size
    // 1.
    const auto scores = member->ask<csp::PingScoresResponse>(csp::PingScoresRequest(csp::Request::nextRequestId()));
    ASSERT_TRUE(scores);
    EXPECT_EQ(scores->pingScores().values(kMember2).size(), 1);
    EXPECT_FALSE(scores->pingScores().contains(kOutsider));

    // Ids asked unsorted and repeated; only the visible ones are answered.
    const auto statuses = member->ask<csp::PresenceStatusesResponse>(csp::PresenceStatusesRequest(
        csp::Request::nextRequestId(), QList<qint64>({kOutsider, kMember2, kMember2, kMember})));
    ASSERT_TRUE(statuses);
    // The keys come back sorted and without duplicates, with the outsider dropped and the
    // requester included.
    EXPECT_EQ(statuses->presenceStatuses().keys(), QList<qint64>({kMember, kMember2}));

    // An administrator sees everybody, also users sharing no room.
    ProcessorTestClient* admin = connectClient();
    logIn(admin, kAdmin);
    // The administrator's empty id list still returns users, including the outsider and
    // kSuspendedAdmin, who never logged in during this test.
    const auto all = admin->ask<csp::PresenceStatusesResponse>(
        csp::PresenceStatusesRequest(csp::Request::nextRequestId(), QList<qint64>()));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->presenceStatuses().contains(kOutsider));
    EXPECT_TRUE(all->presenceStatuses().contains(kSuspendedAdmin));

    // kModerator has no session, so the answer echoes the user id with an empty list.
    const auto noSessions = admin->ask<csp::UserSessionInfosResponse>(
        csp::UserSessionInfosRequest(csp::Request::nextRequestId(), kModerator));
    ASSERT_TRUE(noSessions);
    EXPECT_EQ(noSessions->userId(), kModerator);
    EXPECT_TRUE(noSessions->userSessionInfos().isEmpty());
}

TEST_F(SessionRequestsTest, RemoteControlIsGrantedOnlyInARoomOfTheSharersAndToItsMembers)
{
    ProcessorTestClient* member = connectClient();
    UserSession* memberSession = sessionOf(logIn(member, kMember));
    ProcessorTestClient* member2 = connectClient();
    ASSERT_TRUE(sessionOf(logIn(member2, kMember2)));
    ProcessorTestClient* outsider = connectClient();
    UserSession* outsiderSession = sessionOf(logIn(outsider, kOutsider));
    ProcessorTestClient* admin = connectClient();
    ASSERT_TRUE(sessionOf(logIn(admin, kAdmin)));
    ASSERT_TRUE(memberSession && outsiderSession);

    // The administrator is not in the private room, the outsider in no room.
    const auto granted = member->ask<csp::SetRemoteControlEnabledResponse>(csp::SetRemoteControlEnabledRequest(
        csp::Request::nextRequestId(), kPrivateRoom, FlatSet<qint64>({kMember2, kOutsider, kAdmin})));
    // Of the three named users only kMember2 shares the private room. The other two are silently
    // dropped, and the answer carries no error.
    ASSERT_TRUE(granted);
    EXPECT_EQ(granted->error(), csp::ResponseError());
    const auto event = member2->next<csp::RemoteControlEnabledEvent>();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->allowerUserId(), kMember);
    EXPECT_EQ(event->enabledUserIds(), FlatSet<qint64>({kMember2}));
    // The grants are kept on the allower's session and keyed by grantee and room.
    RemoteControlAccessKeeper* keeper = memberSession->remoteControlAccessKeeper();
    EXPECT_TRUE(keeper->isAccessGranted(kMember2, kPrivateRoom));
    EXPECT_FALSE(keeper->isAccessGranted(kOutsider, kPrivateRoom));
    EXPECT_FALSE(keeper->isAccessGranted(kAdmin, kPrivateRoom));

    // Nor may anyone grant in a room that is not theirs.
    const auto refused = outsider->ask<csp::SetRemoteControlEnabledResponse>(csp::SetRemoteControlEnabledRequest(
        csp::Request::nextRequestId(), kPublicRoom, FlatSet<qint64>({kMember})));
    // The outsider is in no room, so the grant is refused and its own keeper stays empty.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error(), csp::ResponseError(QStringLiteral("Not a member of the room")));
    EXPECT_FALSE(outsiderSession->remoteControlAccessKeeper()->isAccessGranted(kMember, kPublicRoom));

    // What the server sent them before their own answer has arrived by then:
    // the users left out of the grants were told of none.
    for (ProcessorTestClient* client : {outsider, admin}) {
        // The server answers in order, so any event sent to this client earlier arrives before its
        // PingResponse and appears in the collected list.
        client->send(csp::PingRequest(csp::Request::nextRequestId(), 1, 0));
        const QList<ProcessorTestClient::Received> before = client->takeUntil(csp::NetworkMessageType::PingResponse);
        // Asserting that something arrived keeps the loop below from passing with nothing to
        // check.
        ASSERT_FALSE(before.isEmpty());
        for (const ProcessorTestClient::Received& received : before)
            EXPECT_NE(received.message->type(), csp::NetworkMessageType::RemoteControlEnabledEvent);
    }
}
