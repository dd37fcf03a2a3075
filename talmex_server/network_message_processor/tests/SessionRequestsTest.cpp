// The requests of a session about itself and about the sessions it can see,
// through a real server: setters reach the requester's own session; ping
// figures and presence cover the users sharing a room (everybody for an
// administrator).
#include "ProcessorServerFixture.h"

#include "TalmexServer.h"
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

class SessionRequestsTest : public ProcessorServerFixture {
protected:
    UserSession* sessionOf(const QByteArray& userSessionId) const
    {
        return m_server->userSessionPool()->findByUserSessionId(userSessionId);
    }
};

} // namespace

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
    for (int sample = 1; sample <= 10; ++sample) {
        memberSession->pingTimes().append(sample);
        member2Session->pingTimes().append(100 + sample);
        outsiderSession->pingTimes().append(7);
    }

    const auto times = member->ask<csp::PingTimesResponse>(csp::PingTimesRequest(csp::Request::nextRequestId(), 3));
    ASSERT_TRUE(times);
    EXPECT_EQ(times->pingTimes().samplesOfUser(kMember2), QList<QList<qint16>>({{108, 109, 110}}));
    EXPECT_EQ(times->pingTimes().samplesOfUser(kMember), QList<QList<qint16>>({{8, 9, 10}}));
    EXPECT_TRUE(times->pingTimes().samplesOfUser(kOutsider).isEmpty());
    const auto none = member->ask<csp::PingTimesResponse>(csp::PingTimesRequest(csp::Request::nextRequestId(), 0));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->pingTimes().samplesOfUser(kMember2), QList<QList<qint16>>({{}}));

    const auto scores = member->ask<csp::PingScoresResponse>(csp::PingScoresRequest(csp::Request::nextRequestId()));
    ASSERT_TRUE(scores);
    EXPECT_EQ(scores->pingScores().values(kMember2).size(), 1);
    EXPECT_FALSE(scores->pingScores().contains(kOutsider));

    // Ids asked unsorted and repeated; only the visible ones are answered.
    const auto statuses = member->ask<csp::PresenceStatusesResponse>(csp::PresenceStatusesRequest(
        csp::Request::nextRequestId(), QList<qint64>({kOutsider, kMember2, kMember2, kMember})));
    ASSERT_TRUE(statuses);
    EXPECT_EQ(statuses->presenceStatuses().keys(), QList<qint64>({kMember, kMember2}));

    // An administrator sees everybody, also users sharing no room.
    ProcessorTestClient* admin = connectClient();
    logIn(admin, kAdmin);
    const auto all = admin->ask<csp::PresenceStatusesResponse>(
        csp::PresenceStatusesRequest(csp::Request::nextRequestId(), QList<qint64>()));
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->presenceStatuses().contains(kOutsider));
    EXPECT_TRUE(all->presenceStatuses().contains(kSuspendedAdmin));

    const auto noSessions = admin->ask<csp::UserSessionInfosResponse>(
        csp::UserSessionInfosRequest(csp::Request::nextRequestId(), kModerator));
    ASSERT_TRUE(noSessions);
    EXPECT_EQ(noSessions->userId(), kModerator);
    EXPECT_TRUE(noSessions->userSessionInfos().isEmpty());
}
